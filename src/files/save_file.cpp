#include "files/save_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

namespace pagerid {

namespace {

bool fail(file_error& err, int code, std::string text) {
    err.code = code;
    err.text = std::move(text);
    return false;
}

bool fail_errno(file_error& err) {
    const int e = errno;
    return fail(err, e, std::strerror(e));
}

const char* kind_of(mode_t m) {
    if (S_ISDIR(m)) return "a folder";
    if (S_ISFIFO(m)) return "a named pipe";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISSOCK(m)) return "a socket";
    if (S_ISLNK(m)) return "a link";
    return "not a regular file";
}

bool fail_kind(file_error& err, mode_t m) {
    return fail(err, S_ISDIR(m) ? EISDIR : ENXIO, std::string("it is ") + kind_of(m) + ", not a file");
}

// Where the file lives: its folder, open, and its name in there.
struct place {
    unique_fd dir;
    bool dir_opened_for_reading = false;  // else an O_PATH handle: no fsync, no listing
    std::string name;
};

bool split(const std::string& path, std::string& dir, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    return !name.empty() && name != "." && name != "..";
}

// Follows the links of path to the name to save under. False when that is
// anything but a regular file or nothing at all.
bool find_place(const std::string& path, place& out, file_error& err) {
    if (path.empty()) return fail(err, ENOENT, std::strerror(ENOENT));
    if (!links_may_be_followed(path, &err)) return false;
    std::string real = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            if (::stat(path.c_str(), &st) != 0) {
                if (errno == ENOENT) return fail(err, ENOENT, "it is a link to nothing");
                return fail_errno(err);
            }
            char* r = ::realpath(path.c_str(), nullptr);
            if (!r) return fail_errno(err);
            real = r;
            std::free(r);
        }
        if (!S_ISREG(st.st_mode)) return fail_kind(err, st.st_mode);
    } else if (errno != ENOENT) {
        return fail_errno(err);
    }
    std::string dir;
    if (!split(real, dir, out.name)) return fail(err, EISDIR, "it names a folder");
    out.dir.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    out.dir_opened_for_reading = bool(out.dir);
    if (!out.dir && errno == EACCES) out.dir.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out.dir) return fail_errno(err);
    return true;
}

std::string temp_name() {
    static std::atomic<unsigned> counter{0};
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::uint64_t x = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^
                      (static_cast<std::uint64_t>(::getpid()) << 40) ^
                      (std::uint64_t(counter++) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(x));
    return save_temp_prefix + std::string(buf);
}

bool write_all_at(int fd, std::span<const std::uint8_t> bytes, off_t at, file_error& err) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(err);
        }
        if (n == 0) return fail(err, EIO, std::strerror(EIO));
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether this process has looked for leftovers in the folder yet. Leftovers
// come only from saves that died, so once per folder and run is enough;
// listing a folder of many files at every save is not cheap. A forked child
// is a run of its own. A folder is told by its device, its inode and, where
// the file system keeps it, its birth time: a folder removed during the run
// may leave its inode number to a new one, which has not been looked into.
bool first_look_into(const place& p) {
    struct statx st {};
    if (::statx(p.dir.get(), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0) return true;
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    using folder_id = std::tuple<unsigned, unsigned, std::uint64_t, std::int64_t, std::uint32_t>;
    const folder_id id{
        st.stx_dev_major, st.stx_dev_minor, st.stx_ino, born ? st.stx_btime.tv_sec : 0,
        born ? st.stx_btime.tv_nsec : 0u};
    static std::mutex mu;
    static pid_t owner = 0;
    static std::set<folder_id> looked;
    std::lock_guard lk(mu);
    if (owner != ::getpid()) {
        looked.clear();
        owner = ::getpid();
    }
    return looked.insert(id).second;
}

// Removes the temporary files of saves that died between naming and renaming
// them. A live save holds a lock on its file, so only dead ones are taken.
void remove_leftovers(const place& p) {
    if (!p.dir_opened_for_reading || !first_look_into(p)) return;
    const int list_fd = ::openat(p.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    DIR* d = ::fdopendir(list_fd);
    if (!d) {
        ::close(list_fd);
        return;
    }
    const std::size_t prefix_len = std::strlen(save_temp_prefix);
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, save_temp_prefix, prefix_len) != 0) continue;
        struct stat seen {};
        if (::fstatat(p.dir.get(), e->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
            continue;  // not one of ours, and opening a device could do something
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        unique_fd f(::openat(p.dir.get(), e->d_name, O_RDONLY | flags));
        if (!f) f.reset(::openat(p.dir.get(), e->d_name, O_WRONLY | flags));
        if (!f) continue;
        struct stat held {};
        struct stat named {};
        if (::fstat(f.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its save is still running
        if (::fstatat(p.dir.get(), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
            ::unlinkat(p.dir.get(), e->d_name, 0);
    }
    ::closedir(d);
}

// A complete copy of the new content, not yet under the file's name: no name
// at all where the file system allows (O_TMPFILE), else a temporary name.
struct temp_file {
    unique_fd fd;
    std::string name;  // empty while it has none
};

bool make_temp(const place& p, bool nameless, mode_t mode, temp_file& t, file_error& err) {
    if (nameless) {
        t.fd.reset(::openat(p.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (t.fd) {
            ::flock(t.fd.get(), LOCK_EX);
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail_errno(err);
    }
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = temp_name();
        unique_fd fd(
            ::openat(p.dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd) {
            if (errno == EEXIST) continue;
            return fail_errno(err);
        }
        // Locked before anything else is done; a cleaner that took it in
        // between has unlinked it, so then it is made again.
        ::flock(fd.get(), LOCK_EX);
        struct stat held {};
        struct stat named {};
        if (::fstat(fd.get(), &held) != 0) return fail_errno(err);
        if (::fstatat(p.dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(held, named))
            continue;
        t.fd = std::move(fd);
        t.name = std::move(name);
        return true;
    }
    return fail(err, EEXIST, "no free temporary name");
}

void drop_temp(const place& p, temp_file& t) {
    if (!t.name.empty()) ::unlinkat(p.dir.get(), t.name.c_str(), 0);
    t.name.clear();
    t.fd.reset();
}

// Gives a nameless temporary file a temporary name.
bool name_temp(const place& p, temp_file& t) {
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = temp_name();
        const std::string self = "/proc/self/fd/" + std::to_string(t.fd.get());
        int r = ::linkat(AT_FDCWD, self.c_str(), p.dir.get(), name.c_str(), AT_SYMLINK_FOLLOW);
        if (r != 0 && errno == ENOENT)  // no /proc: the call that needs privilege
            r = ::linkat(t.fd.get(), "", p.dir.get(), name.c_str(), AT_EMPTY_PATH);
        if (r == 0) {
            t.name = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void sync_dir(const place& p, const save_options& opt) {
    if (opt.sync && p.dir_opened_for_reading) ::fsync(p.dir.get());
}

bool sync_file(int fd, const save_options& opt) {
    return !opt.sync || ::fsync(fd) == 0;
}

enum class outcome { done, failed, not_here };

// Writes the content into a temporary file and puts it in place of the old
// one. not_here when the folder refuses the rename (a sticky folder we do
// not own): then the file is written in place.
outcome replace(const place& p, const struct stat& old, std::span<const std::uint8_t> bytes, file_error& err,
                const save_options& opt) {
    for (bool nameless : {true, false}) {
        temp_file t;
        if (!make_temp(p, nameless, 0600, t, err)) return outcome::failed;
        if (!write_all_at(t.fd.get(), bytes, 0, err)) {
            drop_temp(p, t);
            return outcome::failed;
        }
        // The owner only root may give; the group also a member of it.
        if (::fchown(t.fd.get(), old.st_uid, old.st_gid) != 0 &&
            ::fchown(t.fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Neither: the new file keeps ours, as a plain create would.
        }
        if (::fchmod(t.fd.get(), old.st_mode & 07777) != 0 || !sync_file(t.fd.get(), opt)) {
            fail_errno(err);
            drop_temp(p, t);
            return outcome::failed;
        }
        if (t.name.empty() && !name_temp(p, t)) continue;  // cannot name it: a named one then
        if (::renameat(p.dir.get(), t.name.c_str(), p.dir.get(), p.name.c_str()) != 0) {
            const int e = errno;
            drop_temp(p, t);
            if (e == EPERM || e == EACCES) return outcome::not_here;
            fail(err, e, std::strerror(e));
            return outcome::failed;
        }
        t.name.clear();
        sync_dir(p, opt);
        return outcome::done;
    }
    fail(err, EIO, "no temporary file could be named");
    return outcome::failed;
}

// A new file; not_here when one appeared under its name meanwhile.
outcome create(const place& p, std::span<const std::uint8_t> bytes, file_error& err,
               const save_options& opt) {
    for (bool nameless : {true, false}) {
        temp_file t;
        // 0666 less the umask (and the folder's default ACL), as a create gives.
        if (!make_temp(p, nameless, 0666, t, err)) return outcome::failed;
        if (!write_all_at(t.fd.get(), bytes, 0, err) || !sync_file(t.fd.get(), opt)) {
            if (err.code == 0) fail_errno(err);
            drop_temp(p, t);
            return outcome::failed;
        }
        int r;
        if (t.name.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(t.fd.get());
            r = ::linkat(AT_FDCWD, self.c_str(), p.dir.get(), p.name.c_str(), AT_SYMLINK_FOLLOW);
            if (r != 0 && errno == ENOENT)
                r = ::linkat(t.fd.get(), "", p.dir.get(), p.name.c_str(), AT_EMPTY_PATH);
            if (r != 0 && errno != EEXIST) continue;  // cannot name it: a named one then
        } else {
            // A link, not a rename: it fails rather than replace a file
            // someone made meanwhile.
            r = ::linkat(p.dir.get(), t.name.c_str(), p.dir.get(), p.name.c_str(), 0);
        }
        const int e = errno;
        drop_temp(p, t);
        if (r == 0) {
            sync_dir(p, opt);
            return outcome::done;
        }
        if (e == EEXIST) return outcome::not_here;
        fail(err, e, std::strerror(e));
        return outcome::failed;
    }
    fail(err, EIO, "no temporary file could be named");
    return outcome::failed;
}

// Overwrites the file itself, keeping its inode and so its other names.
bool overwrite(const place& p, const struct stat& old, std::span<const std::uint8_t> bytes, file_error& err,
               const save_options& opt) {
    unique_fd fd(
        ::openat(p.dir.get(), p.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return fail_errno(err);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_errno(err);
    if (!S_ISREG(st.st_mode)) return fail_kind(err, st.st_mode);
    if (!same_file(st, old)) return fail(err, EAGAIN, "it was replaced while being saved");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail_errno(err);
    // Space first, so a full disk fails before the old content is touched.
    if (!bytes.empty() &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return fail_errno(err);
    if (!write_all_at(fd.get(), bytes, 0, err)) return false;
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || !sync_file(fd.get(), opt))
        return fail_errno(err);
    if (::close(fd.release()) != 0) return fail_errno(err);
    return true;
}

}  // namespace

bool save_file(const std::string& path, std::span<const std::uint8_t> bytes, file_error& err,
               const save_options& opt) {
    err = {};
    rlimit lim{};
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && bytes.size() > lim.rlim_cur)
        return fail(err, EFBIG, "it would pass the file size limit");

    // A file that appears or goes while we look is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        place p;
        if (!find_place(path, p, err)) return false;
        const bool folder_writable = ::faccessat(p.dir.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
        // First, so that a leftover name of this very file is not counted
        // as one of its hard links.
        if (folder_writable) remove_leftovers(p);
        struct stat st {};
        if (::fstatat(p.dir.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return fail_errno(err);
            const outcome o = create(p, bytes, err, opt);
            if (o == outcome::not_here) continue;
            return o == outcome::done;
        }
        if (!S_ISREG(st.st_mode)) return fail_kind(err, st.st_mode);
        // Refused where opening it for writing would be refused.
        const bool file_writable = ::faccessat(p.dir.get(), p.name.c_str(), W_OK, AT_EACCESS) == 0;
        if (!file_writable && (opt.need_file_permission || !folder_writable)) return fail_errno(err);
        if (st.st_nlink == 1 && folder_writable) {
            const outcome o = replace(p, st, bytes, err, opt);
            if (o != outcome::not_here) return o == outcome::done;
        }
        return overwrite(p, st, bytes, err, opt);
    }
    return fail(err, EAGAIN, "it kept changing while being saved");
}

void tidy_folder_of(const std::string& path) {
    place p;
    file_error err;
    if (!find_place(path, p, err)) return;
    if (::faccessat(p.dir.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) remove_leftovers(p);
}

void ignore_file_size_signal() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

}  // namespace pagerid
