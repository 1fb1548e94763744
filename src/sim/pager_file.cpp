#include "sim/pager_file.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "files/files.hpp"
#include "files/save_file.hpp"
#include <cstddef>

namespace pagerid {

namespace {

constexpr std::size_t file_bytes = 2 * eeprom_93c46::word_count;

std::string reason(const std::string& path, const char* what, const file_error& err) {
    return std::string("cannot ") + what + " the pager file " + path + ": " + err.text;
}

std::array<std::uint8_t, file_bytes> bytes_of(const eeprom_93c46::image& words) {
    std::array<std::uint8_t, file_bytes> b;
    for (std::size_t k = 0; k < words.size(); ++k) {
        b[2 * k] = static_cast<std::uint8_t>(words[k] >> 8);
        b[2 * k + 1] = static_cast<std::uint8_t>(words[k] & 0xFF);
    }
    return b;
}

std::string errno_reason(const std::string& path, int e) {
    file_error err;
    err.code = e;
    err.text = std::strerror(e);
    return reason(path, "write", err);
}

// Opens path for writing when it is a regular file of exactly the image's
// length; -1 otherwise (errno says why; 0 for a file of another length).
int open_whole_image(const std::string& path) {
    if (!links_may_be_followed(path)) return -1;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {  // never opened: a device could act on it
        errno = ENXIO;
        return -1;
    }
    unique_fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return -1;
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = ENXIO;
        return -1;
    }
    if (st.st_size != static_cast<off_t>(file_bytes)) {
        errno = 0;
        return -1;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return fd.release();
}

}  // namespace

bool pager_file_claim::take(const std::string& path, std::string& error) {
    // The folder's real path: two names for one file are one claim.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
    const std::string full = (real ? std::string(real.get()) : dir) + "/" + base;
    char name[64];
    std::snprintf(name, sizeof name, "pagerid-sim-pager-%016zx", std::hash<std::string>{}(full));

    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = "sim: cannot claim the pager file " + path + ": " + std::strerror(errno);
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(name);
    std::memcpy(addr.sun_path + 1, name, len);  // sun_path[0] = 0: the abstract space
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + len)) != 0) {
        error = errno == EADDRINUSE
                    ? "sim: the pager file " + path + " is in use by another run of pagerid; one pager sits in one "
                      "writer at a time"
                    : "sim: cannot claim the pager file " + path + ": " + std::strerror(errno);
        return false;
    }
    fd_ = std::move(fd);
    return true;
}

bool load_pager_image(const std::string& path, eeprom_93c46::image& out, std::string& error) {
    std::vector<std::uint8_t> got;
    file_error err;
    if (!read_file_head(path, file_bytes, got, err)) {
        if (!err.missing()) {
            error = reason(path, "read", err);
            return false;
        }
        got.clear();
    }
    std::array<unsigned char, file_bytes> b;
    b.fill(0xFF);
    for (std::size_t i = 0; i < got.size(); ++i) b[i] = got[i];
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<std::uint16_t>((b[2 * k] << 8) | b[2 * k + 1]);
    return true;
}

bool save_pager_image(const std::string& path, const eeprom_93c46::image& words, std::string& error) {
    const auto b = bytes_of(words);
    // The chip's own memory: a read-only file in a folder we may write is
    // replaced as before, and a save after every cycle is not synced.
    save_options opt;
    opt.need_file_permission = false;
    opt.sync = false;
    file_error err;
    if (!save_file(path, b, err, opt)) {
        error = reason(path, "write", err);
        return false;
    }
    return true;
}

// The file opened for writing in place and holding words. A file of
// another length, or none, is first saved whole (in one step, so it is
// never seen short); a file we may not open for writing is saved whole now
// and each time after.
bool pager_file::open_in_place(const eeprom_93c46::image& words, std::string& error) {
    int fd = open_whole_image(path_);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        whole_each_time_ = true;
        return save_pager_image(path_, words, error);
    }
    bool saved = false;
    if (fd < 0) {
        // Missing, of another length, or no regular file (refused there).
        if (!save_pager_image(path_, words, error)) return false;
        saved = true;
        fd = open_whole_image(path_);
        if (fd < 0) {
            whole_each_time_ = true;  // saved, but not to be opened: whole saves from here on
            return true;
        }
    }
    unique_fd held(fd);
    if (!saved) {
        const auto b = bytes_of(words);
        if (::pwrite(held.get(), b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) {
            error = errno_reason(path_, errno ? errno : EIO);
            return false;
        }
    }
    fd_ = std::move(held);
    in_file_ = words;
    return true;
}

bool pager_file::store(const eeprom_93c46::image& words, std::string& error) {
    if (whole_each_time_) return save_pager_image(path_, words, error);
    // A file removed or replaced meanwhile has no name left: the name's
    // file is taken up again.
    struct stat st {};
    if (fd_ && (::fstat(fd_.get(), &st) != 0 || st.st_nlink == 0)) fd_.reset();
    if (!fd_) return open_in_place(words, error);
    // The changed words are next to each other for every instruction there
    // is (one word, or all of them): one write.
    std::size_t first = words.size(), last = 0;
    for (std::size_t k = 0; k < words.size(); ++k)
        if (words[k] != in_file_[k]) {
            first = std::min(first, k);
            last = k;
        }
    if (first == words.size()) return true;
    const auto b = bytes_of(words);
    const std::size_t at = 2 * first, n = 2 * (last - first + 1);
    const ssize_t put = ::pwrite(fd_.get(), b.data() + at, n, static_cast<off_t>(at));
    if (put != static_cast<ssize_t>(n)) {
        error = errno_reason(path_, put < 0 ? errno : EIO);
        fd_.reset();  // the next store starts over from the name
        return false;
    }
    in_file_ = words;
    return true;
}

}  // namespace pagerid
