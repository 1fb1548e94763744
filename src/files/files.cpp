#include "files/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pagerid {

namespace {

const char* kind_of(mode_t m) {
    if (S_ISDIR(m)) return "a folder";
    if (S_ISFIFO(m)) return "a named pipe";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}

void fail(file_error* err, int code, std::string text) {
    if (!err) return;
    err->code = code;
    err->text = std::move(text);
}

bool reading_mode(const char* mode) {
    return std::strchr(mode, 'r') != nullptr && std::strchr(mode, '+') == nullptr;
}

// Reads up to n bytes at the descriptor's offset; fewer only at the end.
bool read_up_to(int fd, char* p, std::size_t n, std::size_t& got, file_error& err) {
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail(&err, errno, std::strerror(errno));
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

void unique_fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool file_error::missing() const {
    return code == ENOENT;
}

namespace {

unique_fd refuse_kind(file_error* err, mode_t m) {
    const int e = S_ISDIR(m) ? EISDIR : ENXIO;
    fail(err, e, std::string("it is ") + kind_of(m) + ", not a file");
    errno = e;
    return {};
}

// The call that just failed, said in err with errno kept for the caller.
unique_fd failed_call(file_error* err) {
    const int e = errno;
    fail(err, e, std::strerror(e));
    errno = e;
    return {};
}

}  // namespace

unique_fd open_regular_file(const std::string& path, file_error* err) {
    // Looked at first so that a device is not even opened (opening some
    // does things); the check that counts is the one on the descriptor.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse_kind(err, st.st_mode);
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failed_call(err);
    if (::fstat(fd.get(), &st) != 0) return failed_call(err);
    if (!S_ISREG(st.st_mode)) return refuse_kind(err, st.st_mode);
    return fd;
}

bool links_may_be_followed(const std::string& path, file_error* err) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i <= path.size();) {
        const std::size_t j = std::min(path.find('/', i), path.size());
        if (j > i && path.compare(i, j - i, ".") != 0) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    std::string cur = !path.empty() && path[0] == '/' ? "/" : ".";
    for (int links = 0; const std::string& part : parts) {
        const std::string next = cur == "/" ? "/" + part : cur + "/" + part;
        struct stat ls {};
        // Nothing there: no link further on either.
        if (::lstat(next.c_str(), &ls) != 0) return true;
        if (!S_ISLNK(ls.st_mode)) {
            cur = next;
            continue;
        }
        struct stat ds {};
        if (::stat(cur.c_str(), &ds) == 0 && (ds.st_mode & S_ISVTX) && (ds.st_mode & S_IWOTH) &&
            ls.st_uid != ds.st_uid && ls.st_uid != ::geteuid()) {
            fail(err, EACCES,
                 next + " is a link that another user (uid " + std::to_string(ls.st_uid) +
                     ") left in a folder everyone may write; it is not followed");
            errno = EACCES;
            return false;
        }
        // A link to nothing ends the walk: what it names is made, if at all,
        // by the open itself.
        char* real = ::realpath(next.c_str(), nullptr);
        if (!real || ++links > 40) {
            std::free(real);
            return true;
        }
        cur = real;
        std::free(real);
    }
    return true;
}

unique_fd open_output_file(const std::string& path, file_error* err) {
    if (!links_may_be_followed(path, err)) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse_kind(err, st.st_mode);
    // Not truncated in the open: only once it is known to be a regular file.
    unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) {
        const int e = errno;
        // A FIFO made in between, with nobody reading it.
        if (e == ENXIO) fail(err, e, std::string("it is ") + kind_of(S_IFIFO) + ", not a file");
        else fail(err, e, std::strerror(e));
        errno = e;
        return {};
    }
    if (::fstat(fd.get(), &st) != 0) return failed_call(err);
    if (!S_ISREG(st.st_mode)) return refuse_kind(err, st.st_mode);
    if (::ftruncate(fd.get(), 0) != 0) return failed_call(err);
    return fd;
}

// A stream over an opened descriptor; a failed open stays a failure.
static file_ptr stream_of(unique_fd fd, const char* mode, file_error* err) {
    if (!fd) return nullptr;
    std::FILE* f = ::fdopen(fd.get(), mode);
    if (!f) {
        failed_call(err);
        return nullptr;
    }
    fd.release();
    return file_ptr(f);
}

file_ptr open_output_stream(const std::string& path, const char* mode, file_error* err) {
    if (std::strchr(mode, 'w') == nullptr || std::strchr(mode, '+') != nullptr) {
        fail(err, EINVAL, "not a writing mode");
        errno = EINVAL;
        return nullptr;
    }
    return stream_of(open_output_file(path, err), mode, err);
}

file_ptr open_regular_stream(const std::string& path, const char* mode, file_error* err) {
    if (!reading_mode(mode)) {
        fail(err, EINVAL, "not a reading mode");
        errno = EINVAL;
        return nullptr;
    }
    return stream_of(open_regular_file(path, err), mode, err);
}

bool read_whole_file(const std::string& path, std::size_t cap, std::string& out, file_error& err) {
    unique_fd fd = open_regular_file(path, &err);
    if (!fd) return false;
    // One byte past the cap tells a file of exactly cap bytes from a longer
    // one; the size fstat gives is not trusted (files in /proc say 0).
    std::string buf;
    std::size_t have = 0;
    for (;;) {
        const std::size_t want = std::min(cap + 1, std::max<std::size_t>(have * 2, 4096));
        buf.resize(want);
        std::size_t got = 0;
        if (!read_up_to(fd.get(), buf.data() + have, want - have, got, err)) return false;
        have += got;
        if (have > cap) {
            fail(&err, EFBIG, "it is longer than " + std::to_string(cap) + " bytes");
            return false;
        }
        if (have < want) break;
    }
    buf.resize(have);
    out = std::move(buf);
    return true;
}

bool read_file_head(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                    file_error& err) {
    unique_fd fd = open_regular_file(path, &err);
    if (!fd) return false;
    std::vector<std::uint8_t> buf(limit);
    std::size_t got = 0;
    if (!read_up_to(fd.get(), reinterpret_cast<char*>(buf.data()), limit, got, err)) return false;
    buf.resize(got);
    out = std::move(buf);
    return true;
}

file_store::file_store(std::vector<std::string> fallback_dirs) : dirs_(std::move(fallback_dirs)) {}

file_ptr file_store::open(const std::string& name, const char* mode) const {
    if (!reading_mode(mode)) return file_ptr(std::fopen(name.c_str(), mode));
    file_ptr f = open_regular_stream(name, mode);
    if (f) return f;
    for (const auto& d : dirs_) {
        f = open_regular_stream(d + "/" + name, mode);
        if (f) return f;
    }
    return f;
}

}  // namespace pagerid
