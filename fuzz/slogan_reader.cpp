// Any bytes as slogan.txt, read through the buffered reader at a chunk size
// and in a reading the first byte picks: the lines and the report must be
// those of the byte-by-byte loader, and the reader's own operations must
// agree with a plain walk of the bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "draw/slogan.hpp"
#include "files/byte_reader.hpp"

using namespace pagerid;

namespace {

int file_of(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("slogan", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    static constexpr slogan_choice choices[] = {{slogan_encoding::automatic, false},
                                                {slogan_encoding::automatic, true},
                                                {slogan_encoding::gb2312, false},
                                                {slogan_encoding::utf8, false}};
    const slogan_choice how = choices[data[0] >> 6];
    const std::uint8_t ops = data[1];
    data += 2;
    size -= 2;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const int fd = file_of(data, size);
    slogan_report want_report, got_report;
    slogan_lines want = read_advert(bytes, how, &want_report), got;
    {
        byte_reader in(fd, chunk);
        got = read_advert(in, how, &got_report);
    }
    if (!(want == got) || !(want_report == got_report)) std::abort();

    // skip_to against a walk: the stop set is picked by the second byte.
    static const std::string_view sets[] = {"\r\n", std::string_view("\0", 1), "a", ""};
    const std::string_view stops = sets[ops % 4];
    ::lseek(fd, 0, SEEK_SET);
    byte_reader in(fd, chunk);
    std::size_t pos = 0;
    for (int step = 0; pos <= size && step < 64; ++step) {
        if ((ops >> (step % 8)) & 1) {
            while (pos < size && stops.find(bytes[pos]) == std::string_view::npos) ++pos;
            const int w = pos < size ? static_cast<unsigned char>(bytes[pos]) : -1;
            if (in.skip_to(stops) != w) std::abort();
        } else {
            const int w = pos < size ? static_cast<unsigned char>(bytes[pos++]) : -1;
            if (in.next() != w) std::abort();
        }
        if (in.position() != pos) std::abort();
        if (pos == size) break;
    }
    ::close(fd);
    return 0;
}
