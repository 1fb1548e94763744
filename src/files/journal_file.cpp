#include "files/journal_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/files.hpp"
#include "platform/run_stop.hpp"

namespace pagerid {

namespace {

// How often a row follows a name that is moved away again and again while
// it waits for the lock, before it gives up.
constexpr int name_attempts = 8;

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file at the name, made if missing (mode 0600 whatever the umask:
// the journal is the user's own and must stay writable): never through a
// link, never waiting for a FIFO's reader, and only a regular file of the
// user's own that no other name leads to (rows must not land in a file
// linked in from elsewhere).
unique_fd open_at_name(const std::string& path, std::string& error, bool create = true) {
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    unique_fd fd;
    if (create) {
        fd = unique_fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | flags, 0600));
        if (fd) {
            if (::fchmod(fd.get(), 0600) != 0) {
                error = path + ": " + std::strerror(errno);
                return unique_fd();
            }
        }
    }
    if (!fd && (!create || errno == EEXIST))
        fd = unique_fd(::open(path.c_str(), (create ? O_RDWR | O_APPEND : O_RDONLY) | flags));
    if (!fd) {
        const int e = errno;
        error = path + ": " + (e == ELOOP && is_link(path) ? "a symbolic link, not followed" : std::strerror(e));
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return unique_fd();
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return unique_fd();
    }
    if (st.st_uid != ::geteuid()) {
        error = path + ": owned by another user (uid " + std::to_string(st.st_uid) + ")";
        return unique_fd();
    }
    if (st.st_nlink > 1) {
        error = path + ": the file has " + std::to_string(st.st_nlink) +
                " names (a hard link): rows would land in a file that is kept elsewhere too";
        return unique_fd();
    }
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// What goes before a row so that it starts on a line of its own: nothing
// after a line end, the LF of a CR that has none, else a whole CR LF.
std::string_view line_start(int fd, off_t size) {
    if (size == 0) return {};
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1) return {};
    if (last == '\n') return {};
    return last == '\r' ? "\n" : "\r\n";
}

}  // namespace

// Another program's lock is waited for in short steps, so that a signal
// ends the wait (signals reach the run through a thread of their own, never
// as EINTR here).
bool journal_file::lock(int fd, int how, std::string& error) {
    for (;;) {
        if (::flock(fd, how | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = path_ + ": cannot lock: " + std::strerror(errno);
            return false;
        }
        if (!wait_said_) {
            wait_said_ = true;
            std::fprintf(stderr, "pagerid: waiting for another program to let go of the journal %s\n", path_.c_str());
        }
        if (wait_or_stop(stop_, 50)) {
            error = path_ + ": still locked by another program when the run was asked to end";
            return false;
        }
    }
}

bool journal_file::open(const std::string& path, std::string& error, naming how) {
    path_.clear();
    std::string p = path;
    file_error err;
    if (how == naming::on_purpose && !links_may_be_followed(p, &err)) {
        error = err.text;
        return false;
    }
    if (how == naming::on_purpose && is_link(p)) {
        // The link the user named is taken at its word once; the file it
        // leads to is the journal from now on.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
        if (!real) {
            error = p + ": a link to nothing that can be opened (" + std::strerror(errno) + ")";
            return false;
        }
        p = real.get();
    }
    if (!open_at_name(p, error)) return false;
    path_ = p;
    return true;
}

bool journal_file::append(std::string_view header, std::string_view row, std::string& error) {
    if (path_.empty()) {
        error = "no journal is kept";
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        unique_fd fd = open_at_name(path_, error);
        if (!fd) return false;
        if (!lock(fd.get(), LOCK_EX, error)) return false;
        // Moved or removed while another run held the lock: the row goes to
        // the file at the name, made anew if need be.
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) != 0) {
            error = path_ + ": " + std::strerror(errno);
            return false;
        }
        if (::lstat(path_.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
            if (attempt < name_attempts) continue;
            error = path_ + ": moved away again and again while waiting";
            return false;
        }

        std::string text(held.st_size == 0 ? header : line_start(fd.get(), held.st_size));
        text += row;
        ssize_t n;
        do {
            n = ::write(fd.get(), text.data(), text.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0 || std::size_t(n) != text.size()) {
            const int e = n < 0 ? errno : ENOSPC;
            // A part of a row is no row: take it back. Under the lock only
            // this run appends, but make sure the part is all there is.
            struct stat now {};
            if (n > 0 && ::fstat(fd.get(), &now) == 0 && now.st_size == held.st_size + n &&
                ::ftruncate(fd.get(), held.st_size) != 0) {
                // Nothing more can be done: the error below is reported all the same.
            }
            error = path_ + ": " + std::strerror(e);
            return false;
        }
        if (::fsync(fd.get()) != 0) {
            error = path_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
}

bool journal_file::append_or_report(std::string_view header, std::string_view row) {
    std::string error;
    if (append(header, row, error)) return true;
    if (!reported_) {
        reported_ = true;
        std::fprintf(stderr, "pagerid: journal %s\n", error.c_str());
    }
    return false;
}

}  // namespace pagerid

namespace pagerid {

bool journal_file::read_all(std::size_t cap, std::string& out, std::string& error) {
    if (path_.empty()) {
        error = "no journal is kept";
        return false;
    }
    unique_fd fd = open_at_name(path_, error, false);
    if (!fd) return false;
    if (!lock(fd.get(), LOCK_SH, error)) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path_ + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (out.size() + std::size_t(n) > cap) {
            error = path_ + ": " + std::strerror(EFBIG);
            return false;
        }
        out.append(buf, std::size_t(n));
    }
}

bool journal_file::read_since(journal_mark& mark, std::size_t cap, std::string& out, bool& fresh,
                              std::string& error) {
    out.clear();
    fresh = true;
    return scan_since(
        mark, cap,
        [&out, &fresh](std::string_view text, bool f, std::string&) {
            out.assign(text);
            fresh = f;
            return true;
        },
        error);
}

bool journal_file::scan_since(journal_mark& mark, std::size_t cap, const taker& take, std::string& error) {
    if (path_.empty()) {
        error = "no journal is kept";
        return false;
    }
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0 && errno == ENOENT) {
        if (!take({}, true, error)) return false;
        mark = {};
        return true;
    }
    unique_fd fd = open_at_name(path_, error, false);
    if (!fd) return false;
    if (!lock(fd.get(), LOCK_SH, error)) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    const auto size = static_cast<unsigned long long>(st.st_size);
    const bool fresh = mark.dev != static_cast<unsigned long long>(st.st_dev) ||
                       mark.ino != static_cast<unsigned long long>(st.st_ino) || size < mark.size;
    const unsigned long long from = fresh ? 0 : mark.size;
    const std::size_t length = std::size_t(size - from);
    if (size - from > cap) {
        error = path_ + ": " + std::strerror(EFBIG);
        return false;
    }
    const journal_mark ends{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                            size};
    // A few rows are read; more are mapped, from the page they start in.
    if (length < (std::size_t(1) << 16)) {
        std::string text(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd.get(), text.data() + got, length - got, off_t(from + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = path_ + ": " + std::strerror(errno);
                return false;
            }
            if (n == 0) break;
            got += std::size_t(n);
        }
        text.resize(got);
        if (!take(text, fresh, error)) return false;
        mark = ends;
        mark.size = from + got;
        return true;
    }
    const auto page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    const unsigned long long start = from - from % page;
    const std::size_t mapped = std::size_t(size - start);
    void* p = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, fd.get(), off_t(start));
    if (p == MAP_FAILED) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    const bool taken = take(std::string_view(static_cast<const char*>(p) + (from - start), length), fresh, error);
    ::munmap(p, mapped);
    if (!taken) return false;
    mark = ends;
    return true;
}

}  // namespace pagerid
