// The slogan loader over the buffered reader gives what the byte-by-byte
// loader gives, lines and report, in every reading; and a line of any
// length costs what its first bytes cost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "draw/slogan.hpp"
#include "files/byte_reader.hpp"
#include "files/files.hpp"
#include "settings/record.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

// Lines that were in place before, so that a line left untouched shows.
settings_record filled() {
    settings_record r;
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 20; ++i) r.welcome(n)[i] = 'Z';
    return r;
}

settings_record through_reader(const std::string& file, std::size_t chunk, const slogan_choice& how = {},
                               slogan_report* rep = nullptr) {
    test::write_file("slogan.txt", file);
    unique_fd fd = open_regular_file("slogan.txt");
    EXPECT_TRUE(fd);
    byte_reader in(fd.get(), chunk);
    settings_record r = filled();
    r.set_welcome(read_advert(in, how, rep));
    return r;
}

settings_record byte_by_byte(const std::string& file, const slogan_choice& how = {}, slogan_report* rep = nullptr) {
    settings_record r = filled();
    r.set_welcome(read_advert(std::string_view(file), how, rep));
    return r;
}

constexpr slogan_choice every_choice[] = {{slogan_encoding::automatic, false},
                                          {slogan_encoding::automatic, true},
                                          {slogan_encoding::gb2312, false},
                                          {slogan_encoding::utf8, false}};

std::string line_of(const settings_record& r, int n) {
    std::string s;
    for (int i = 0; i < 20; ++i) s += static_cast<char>(r.welcome(n)[i]);
    return s;
}

}  // namespace

TEST(SloganReader, GivesTheSameLinesAsTheByteByByteLoader) {
    test::scoped_tempdir dir;
    const std::string long_line(30000, 'L');
    std::string wen100, a100;  // a hundred of 文 in UTF-8, of 啊 in GB2312
    for (int i = 0; i < 100; ++i) wen100 += "\xE6\x96\x87", a100 += "\xB0\xA1";
    const std::string inputs[] = {
        "",
        "HELLO\r\nWORLD\r\n",
        "HELLO\nWORLD\nTHIRD\nFOURTH\n",
        "AB\rCD\rEF\rGH",
        "ABCDEFGHIJKLMNOPQRSTUVWXY\r\nNEXT\r\n",
        "ABCDEFGHIJKLMNOPQRST\r\nXY\r\n",
        "ABCDEFGHIJKLMNOPQRSTU\nXY\r\n",
        "ABCDEFGHIJKLMNOPQRS\r\nXY",
        "A\r\nB\r\nC\r\nDDDD",
        "ONE\r",
        std::string("A\tB\x01" "C\x1F" "D\0E\x1A" "F\x7F\xFF", 13),
        "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n",
        "\r\n\r\n\r\n\r\n\r\n",
        long_line,
        long_line + "\r\nSECOND" + long_line + "\nTHIRD\r" + long_line,
        long_line + "\n\n" + long_line + "\r\r" + long_line + "\r\n" + long_line + "\r\n",
        std::string(25, '\0') + "\r\n" + std::string(30, '\0') + "\n",
        // UTF-8 and GB2312 lines, long ones cut inside a character past what
        // is read, a byte order mark, an end-of-file mark.
        "\xEF\xBB\xBF" "Caf\xC3\xA9\r\n\xE4\xB8\xAD\xF0\x9F\x98\x80\n\x1A",
        "Caf\xC3\xA9 M\xC3\xBCller\n",
        "A" + wen100 + "\r\nB",
        "A" + a100 + "\nB\xB0",
        "Caf\xE9\r\n\xC0\x80\xED\xA0\x80\r\n",
    };
    for (const auto& in : inputs)
        for (std::size_t chunk :
             {std::size_t{1}, std::size_t{3}, std::size_t{20}, std::size_t{21}, byte_reader::default_chunk})
            for (const auto& how : every_choice) {
                // The reading comes after the reader: one chunk size of one byte is enough.
                if (chunk == 1 && how.asked != slogan_encoding::automatic) continue;
                SCOPED_TRACE(testing::Message() << "input of " << in.size() << " bytes, chunk " << chunk
                                                << ", reading " << int(how.asked) << " " << how.gb_locale);
                slogan_report got, want;
                EXPECT_EQ(through_reader(in, chunk, how, &got), byte_by_byte(in, how, &want));
                EXPECT_EQ(got, want);
            }
}

TEST(SloganReader, GivesTheSameLinesOnRandomFiles) {
    test::scoped_tempdir dir;
    std::mt19937 rng(31337);
    const char alphabet[] = {'\r', '\n', 'a', 'b', '\0', '\xB0', '\x1A'};
    for (int round = 0; round < 400; ++round) {
        std::string in(rng() % 200, ' ');
        const auto lines = 1 + rng() % 40;  // how often a line ends
        for (auto& c : in) c = rng() % lines == 0 ? alphabet[rng() % 2] : alphabet[2 + rng() % 5];
        const std::size_t chunk = 1 + rng() % 50;
        ASSERT_EQ(through_reader(in, chunk), byte_by_byte(in)) << "round " << round;
    }
}

TEST(SloganReader, AnEndlessSparseLineCostsWhatItsFirstBytesCost) {
    test::scoped_tempdir dir;
    {  // does this file system report holes?
        unique_fd fd(::open("probe", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.get(), "x", 1, 8 << 20), 1);
        if (::lseek(fd.get(), 0, SEEK_DATA) < (1 << 20)) GTEST_SKIP() << "no holes reported here";
    }
    constexpr std::uint64_t gib = 1ull << 30;
    struct row {
        std::uint64_t size;
        std::string tail;  // at the very end, after the hole
        std::string l2;
    };
    const row rows[] = {{2 * gib, "", ""}, {20 * gib, "", ""}, {20 * gib, "\r\nSECOND\r\n", "SECOND"}};
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.size);
        unique_fd w(::open("slogan.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(w);
        ASSERT_EQ(::pwrite(w.get(), "FIRST", 5, 0), 5);
        ASSERT_EQ(::ftruncate(w.get(), static_cast<off_t>(rw.size - rw.tail.size())), 0);
        ASSERT_EQ(
            ::pwrite(w.get(), rw.tail.data(), rw.tail.size(), static_cast<off_t>(rw.size - rw.tail.size())),
            static_cast<ssize_t>(rw.tail.size()));
        w.reset();

        unique_fd fd = open_regular_file("slogan.txt");
        ASSERT_TRUE(fd);
        byte_reader in(fd.get());
        settings_record r;
        r.set_welcome(read_advert(in));
        // The zeros of the first line show as blanks.
        EXPECT_EQ(line_of(r, 0), "FIRST               ");
        EXPECT_EQ(line_of(r, 1), (rw.l2 + std::string(20, ' ')).substr(0, 20));
        EXPECT_LE(in.bytes_read(), 2 * byte_reader::default_chunk) << "the hole was read";
    }
}
