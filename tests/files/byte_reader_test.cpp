#include "files/byte_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <string_view>

#include "files/files.hpp"
#include "support/rig.hpp"

using namespace pagerid;
using namespace std::string_literals;

namespace {

// What the reader must give: the file's bytes in order, nothing skipped
// but what skip_to was asked to pass.
struct model {
    std::string data;
    std::size_t pos = 0;
    int next() { return pos < data.size() ? static_cast<unsigned char>(data[pos++]) : -1; }
    int peek() const { return pos < data.size() ? static_cast<unsigned char>(data[pos]) : -1; }
    int skip_to(std::string_view stops) {
        while (pos < data.size() && stops.find(data[pos]) == std::string_view::npos) ++pos;
        return peek();
    }
};

std::string random_bytes(std::mt19937& rng, std::size_t n, int line_end_per_mille, int zero_per_mille) {
    std::string s(n, '\0');
    for (auto& c : s) {
        const int r = static_cast<int>(rng() % 1000);
        if (r < line_end_per_mille)
            c = (rng() & 1) ? '\r' : '\n';
        else if (r < line_end_per_mille + zero_per_mille)
            c = '\0';
        else
            c = static_cast<char>('!' + rng() % 200);
    }
    return s;
}

// Runs the same random operations on the reader and on the model.
void compare(int fd, const std::string& data, std::size_t chunk, unsigned seed) {
    byte_reader r(fd, chunk);
    model m{data};
    std::mt19937 rng(seed);
    const std::string stop_sets[] = {"\r\n", "\n", "", "\0"s, "\0\r"s, "abc", "\r\n\0x"s};
    int after_end = 0;
    for (int op = 0; op < 4000 && after_end < 3; ++op) {
        const auto what = rng() % 10;
        int want, got;
        if (what < 6) {
            want = m.next();
            got = r.next();
        } else if (what < 7) {
            want = m.peek();
            got = r.peek();
        } else {
            const std::string& stops = stop_sets[rng() % std::size(stop_sets)];
            want = m.skip_to(stops);
            got = r.skip_to(stops);
        }
        ASSERT_EQ(got, want) << "op " << op << " chunk " << chunk << " size " << data.size();
        ASSERT_EQ(r.position(), m.pos) << "op " << op;
        if (m.pos == data.size()) ++after_end;
    }
    EXPECT_FALSE(r.failed());
    EXPECT_FALSE(r.stopped());
}

std::string write_temp(const std::string& data) {
    test::write_file("data", data);
    return "data";
}

}  // namespace

TEST(ByteReader, GivesExactlyTheBytesTheFileHoldsWhateverTheChunkSize) {
    test::scoped_tempdir dir;
    std::mt19937 rng(20240611);
    struct input {
        std::size_t size;
        int line_ends, zeros;  // per mille
    };
    const input inputs[] = {{0, 0, 0},      {1, 0, 0},     {2, 500, 0},    {100, 50, 50},   {5000, 0, 0},
                            {5000, 2, 300}, {70000, 1, 1}, {200000, 0, 0}, {200000, 100, 0}};
    unsigned seed = 1;
    for (const auto& in : inputs) {
        const std::string data = random_bytes(rng, in.size, in.line_ends, in.zeros);
        write_temp(data);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096},
                                  byte_reader::default_chunk}) {
            unique_fd fd = open_regular_file("data");
            ASSERT_TRUE(fd);
            compare(fd.get(), data, chunk, seed++);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(ByteReader, ReadsAPipeAsWellThoughItCannotSeek) {
    std::mt19937 rng(7);
    const std::string data = random_bytes(rng, 30000, 5, 20);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(p[1]);
    compare(p[0], data, 1000, 99);
    ::close(p[0]);
}

TEST(ByteReader, StartsAtTheDescriptorsOffset) {
    test::scoped_tempdir dir;
    write_temp("0123456789");
    unique_fd fd = open_regular_file("data");
    ASSERT_EQ(::lseek(fd.get(), 4, SEEK_SET), 4);
    byte_reader r(fd.get());
    EXPECT_EQ(r.position(), 4u);
    EXPECT_EQ(r.next(), '4');
    EXPECT_EQ(r.skip_to("8"), '8');
    EXPECT_EQ(r.position(), 8u);
}

TEST(ByteReader, TheEndIsFinalEvenWhenTheFileGrows) {
    test::scoped_tempdir dir;
    write_temp("ab");
    unique_fd fd = open_regular_file("data");
    byte_reader r(fd.get());
    EXPECT_EQ(r.next(), 'a');
    EXPECT_EQ(r.next(), 'b');
    EXPECT_EQ(r.next(), -1);
    write_temp("abcd");
    EXPECT_EQ(r.next(), -1);
    EXPECT_EQ(r.peek(), -1);
    EXPECT_EQ(r.skip_to("d"), -1);
}

TEST(ByteReader, AReadErrorEndsTheBytesAndIsTold) {
    test::scoped_tempdir dir;
    write_temp("abc");
    const int fd = ::open("data", O_WRONLY);  // reading it fails
    ASSERT_GE(fd, 0);
    byte_reader r(fd);
    EXPECT_EQ(r.next(), -1);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error(), EBADF);
    EXPECT_FALSE(r.stopped());
    ::close(fd);
}

TEST(ByteReader, AStopRequestEndsTheReadingBetweenChunks) {
    test::scoped_tempdir dir;
    write_temp(std::string(1000, 'x'));
    unique_fd fd = open_regular_file("data");
    byte_reader r(fd.get(), 16);
    int asked = 0;
    r.stop_when([&] { return ++asked > 2; });  // two chunks, then stop
    int got = 0;
    while (r.next() != -1) ++got;
    EXPECT_EQ(got, 32);
    EXPECT_TRUE(r.stopped());
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.bytes_read(), 32u);
    EXPECT_EQ(r.skip_to("y"), -1) << "and stays stopped";
    EXPECT_EQ(asked, 3);
}

TEST(ByteReader, AStopRequestAlsoEndsALongSkip) {
    test::scoped_tempdir dir;
    write_temp(std::string(100000, 'x') + "\n");
    unique_fd fd = open_regular_file("data");
    byte_reader r(fd.get(), 1000);
    int asked = 0;
    r.stop_when([&] { return ++asked > 5; });
    EXPECT_EQ(r.skip_to("\n"), -1);
    EXPECT_TRUE(r.stopped());
    EXPECT_EQ(r.bytes_read(), 5000u);
}

namespace {

// Whether this folder's file system reports holes (else SEEK_DATA sees all
// of a file as data, and a sparse file is read as the zeros it holds).
bool holes_reported() {
    unique_fd fd(::open("probe", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd || ::pwrite(fd.get(), "x", 1, 8 << 20) != 1) return false;
    const off_t data = ::lseek(fd.get(), 0, SEEK_DATA);
    fd.reset();
    ::unlink("probe");
    return data >= (1 << 20);
}

// A file of `size` bytes holding head at its start and tail at its end, the
// rest a hole.
void make_sparse(const char* name, const std::string& head, std::uint64_t size, const std::string& tail) {
    unique_fd fd(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size - tail.size())), 0);
    ASSERT_EQ(::pwrite(fd.get(), tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
              static_cast<ssize_t>(tail.size()));
}

}  // namespace

TEST(ByteReader, PassesTheHoleOfASparseFileWithoutReadingIt) {
    test::scoped_tempdir dir;
    if (!holes_reported()) GTEST_SKIP() << "this file system does not report holes";
    constexpr std::uint64_t gib = 1ull << 30;
    struct row {
        const char* what;
        std::uint64_t size;
        std::string head, tail;
        int found;  // what skip_to("\r\n") finds after the head
    };
    const row rows[] = {{"2 GB, nothing after the head", 2 * gib, "HEAD", "", -1},
                        {"20 GB, a second line at the end", 20 * gib, "HEAD", "\r\nNEXT\r\n", '\r'},
                        {"20 GB, a last byte with no line end", 20 * gib, "HEAD", "z", -1}};
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        make_sparse("sparse", rw.head, rw.size, rw.tail);
        unique_fd fd = open_regular_file("sparse");
        ASSERT_TRUE(fd);
        byte_reader r(fd.get());
        for (char c : rw.head) EXPECT_EQ(r.next(), static_cast<unsigned char>(c));
        EXPECT_EQ(r.skip_to("\r\n"), rw.found);
        if (rw.found == -1) {
            EXPECT_EQ(r.position(), rw.size) << "all of it passed";
        } else {
            EXPECT_EQ(r.position(), rw.size - rw.tail.size());
            std::string rest;
            for (int b; (b = r.next()) != -1;) rest += static_cast<char>(b);
            EXPECT_EQ(rest, rw.tail);
        }
        // The head's chunk and the tail's: the hole between costs nothing.
        EXPECT_LE(r.bytes_read(), 2 * byte_reader::default_chunk + rw.tail.size());
        EXPECT_FALSE(r.failed());
        ::unlink("sparse");
    }
}

TEST(ByteReader, AZeroByteAskedForIsFoundInTheHole) {
    test::scoped_tempdir dir;
    if (!holes_reported()) GTEST_SKIP() << "this file system does not report holes";
    make_sparse("sparse", "ab", 1ull << 30, "\n");
    unique_fd fd = open_regular_file("sparse");
    byte_reader r(fd.get());
    EXPECT_EQ(r.skip_to("\n\0"s), 0);
    EXPECT_EQ(r.position(), 2u);
}
