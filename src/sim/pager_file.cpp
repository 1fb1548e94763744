#include "sim/pager_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.hpp"

namespace pagerid {

namespace {

constexpr std::size_t file_bytes = 2 * eeprom_93c46::word_count;

std::string reason(const std::string& path, const char* what, int err) {
    return std::string("cannot ") + what + " the pager file " + path + ": " + std::strerror(err);
}

}  // namespace

bool load_pager_image(const std::string& path, eeprom_93c46::image& out, std::string& error) {
    std::array<unsigned char, file_bytes> b;
    b.fill(0xFF);
    file_ptr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        if (errno != ENOENT) {
            error = reason(path, "read", errno);
            return false;
        }
    } else {
        const std::size_t n = std::fread(b.data(), 1, b.size(), f.get());
        if (n < b.size() && std::ferror(f.get())) {
            error = reason(path, "read", errno ? errno : EIO);
            return false;
        }
    }
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<std::uint16_t>((b[2 * k] << 8) | b[2 * k + 1]);
    return true;
}

bool save_pager_image(const std::string& path, const eeprom_93c46::image& words, std::string& error) {
    std::array<unsigned char, file_bytes> b;
    for (std::size_t k = 0; k < words.size(); ++k) {
        b[2 * k] = static_cast<unsigned char>(words[k] >> 8);
        b[2 * k + 1] = static_cast<unsigned char>(words[k] & 0xFF);
    }
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = reason(path, "write", errno);
        return false;
    }
    std::size_t done = 0;
    int err = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        error = reason(path, "write", err);
        return false;
    }
    return true;
}

}  // namespace pagerid
