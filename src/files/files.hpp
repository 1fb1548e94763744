// files/: reading and saving files safely — this regular-file guard, safe saving, the buffered reader, the journal file.
//
// The system's data files, opened by bare name in the current directory, and
// the one way every file is opened for reading: only a regular file counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pagerid {

struct file_closer {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// An open descriptor, closed by its owner.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& o) noexcept : fd_(o.release()) {}
    unique_fd& operator=(unique_fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Why a file operation failed.
struct file_error {
    int code = 0;      // an errno value; ENOENT when there is no such file
    std::string text;  // what went wrong, to follow "cannot read X: " in a message
    bool missing() const;
};

// Opens path for reading, links followed, and keeps it only when it is a
// regular file. A FIFO, device, socket or folder is a failed open (code
// EISDIR for a folder, ENXIO for the rest): a pipe would block the reader
// for ever, a device could be endless. The kind is checked on the opened
// descriptor, so the name cannot be swapped in between. Neither the open
// nor a read ever waits: the descriptor stays non-blocking, so a file whose
// open would wait (a lease another program holds) or whose read would
// (/proc/kmsg, a trace pipe) fails with EAGAIN as an unreadable file does;
// a file on disk reads as ever.
unique_fd open_regular_file(const std::string& path, file_error* err = nullptr);

// Whether a write to path may follow the links on its way: not a link in a
// sticky folder that others may write (such as /tmp) whose owner is neither
// the folder's owner nor the user, which the kernel's protected_symlinks
// refuses where it is on. Checked here whatever the sysctl says, so that a
// link another user planted cannot turn a write of ours into a write of
// their choosing. False with the reason (code EACCES).
bool links_may_be_followed(const std::string& path, file_error* err = nullptr);

// Opens path for writing from its start, as a file the user asked for (a
// log, a trace, a screenshot): links followed, made with mode 0666 less the
// umask when missing, and kept only when it is a regular file, then emptied.
// A link that links_may_be_followed refuses is refused.
// A FIFO, device, socket or folder is refused without being written (a FIFO
// nobody reads would block the writer for ever, a device could be anything)
// and, when it already has that kind, without being opened; the open never
// waits, and the kind is checked on the opened descriptor.
unique_fd open_output_file(const std::string& path, file_error* err = nullptr);

// The same as a stdio stream ("w" or "wb").
file_ptr open_output_stream(const std::string& path, const char* mode = "wb",
                            file_error* err = nullptr);

// The same as a stdio stream; mode must be a reading one such as "rb" (else
// EINVAL).
file_ptr open_regular_stream(const std::string& path, const char* mode = "rb",
                             file_error* err = nullptr);

// A whole regular file of at most cap bytes; a longer one is an error
// (EFBIG), so a wrong name cannot make the program swallow a disk.
bool read_whole_file(const std::string& path, std::size_t cap, std::string& out, file_error& err);

// The first limit bytes of a regular file, fewer when it is shorter.
bool read_file_head(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                    file_error& err);

class file_store {
public:
    // Read-only data files (the font) are also looked for in these folders
    // when the current directory has none.
    explicit file_store(std::vector<std::string> fallback_dirs = {});
    // Reading modes ("r", "rb") open only regular files (open_regular_file);
    // other modes are fopen's own, in the current directory only.
    file_ptr open(const std::string& name, const char* mode) const;
    const std::vector<std::string>& fallback_dirs() const { return dirs_; }

    // Long reads (byte_reader::stop_when) ask this whether to give up early,
    // e.g. because a signal asked the run to end. Never true unless set.
    void stop_reads_when(std::function<bool()> fn) { stop_ = std::move(fn); }
    const std::function<bool()>& read_stop() const { return stop_; }

private:
    std::vector<std::string> dirs_;
    std::function<bool()> stop_;
};

}  // namespace pagerid
