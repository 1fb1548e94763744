// An append-only file of whole lines: each line goes out in one write on a
// descriptor opened O_APPEND, then fsync, so two runs in one folder append
// whole lines and a line on screen as done is on disk. A line that does not
// fit (disk full) is taken back; nothing that was there is ever rewritten.
#pragma once
#include <string>
#include <string_view>

namespace pagerid {

class journal_file {
public:
    journal_file() = default;
    ~journal_file();
    journal_file(const journal_file&) = delete;
    journal_file& operator=(const journal_file&) = delete;

    // Opens or makes path (mode 0600 when made). Only a regular file will
    // do: false with the reason for a folder, a device, a FIFO, or an error.
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // True when the file holds nothing yet (a new journal wants its header).
    bool empty() const;
    // Appends text (whole lines, each ending in \n) durably. False with the
    // reason when it could not; the file then holds none of text.
    bool append(std::string_view text, std::string& error);
    // The same, and the first failure of a run said once on standard error
    // ("pagerid: journal FILE: reason"); the run goes on without it.
    bool append_or_report(std::string_view text);

private:
    int fd_ = -1;
    std::string path_;
    bool reported_ = false;
};

}  // namespace pagerid
