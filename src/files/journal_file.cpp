#include "files/journal_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pagerid {

journal_file::~journal_file() {
    if (fd_ >= 0) ::close(fd_);
}

bool journal_file::open(const std::string& path, std::string& error) {
    // O_NONBLOCK so that a FIFO does not hang the open; it is refused below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

bool journal_file::empty() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size == 0;
}

bool journal_file::append(std::string_view text, std::string& error) {
    if (fd_ < 0) {
        error = "no journal open";
        return false;
    }
    struct stat st {};
    const bool know_size = ::fstat(fd_, &st) == 0;
    ssize_t n;
    do {
        n = ::write(fd_, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 || std::size_t(n) != text.size()) {
        const int e = n < 0 ? errno : ENOSPC;
        // A part of a line is no line: take it back, but only while the part
        // is all that came after the old end (another run may append too).
        struct stat now {};
        if (n > 0 && know_size && ::fstat(fd_, &now) == 0 && now.st_size == st.st_size + n &&
            ::ftruncate(fd_, st.st_size) != 0) {
            // Nothing more can be done: the error below is reported all the same.
        }
        error = path_ + ": " + std::strerror(e);
        return false;
    }
    if (::fsync(fd_) != 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool journal_file::append_or_report(std::string_view text) {
    std::string error;
    if (append(text, error)) return true;
    if (!reported_) {
        reported_ = true;
        std::fprintf(stderr, "pagerid: journal %s\n", error.c_str());
    }
    return false;
}

}  // namespace pagerid
