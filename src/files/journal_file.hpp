// An append-only file of whole lines, kept by name: every row opens the
// name afresh (never following a link there), checks that it is a regular
// file of the user's own with no other name, locks it, appends the row in
// one write, makes it durable and closes it. It is read under the same
// rules. So a journal moved or deleted during a run is made
// anew at its name, a link planted at the name is refused, concurrent runs
// in one folder give one header and whole rows, and a row always starts on
// a line of its own. A row that does not fit (disk full) is taken back;
// nothing that was there is ever rewritten.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace pagerid {

class run_stop;

// Where a read of the journal ended: which file (its device and inode) and
// how many of its bytes were read.
struct journal_mark {
    unsigned long long dev = 0, ino = 0, size = 0;
};

class journal_file {
public:
    // How the name was given. A name given on purpose may be a link, which
    // is followed once, here, to the file it names, and that file is used
    // from then on; at the default name a link is refused.
    enum class naming { by_default, on_purpose };

    // Makes the file when missing (mode 0600 whatever the umask, empty), or
    // checks the one there. False with the reason when it cannot be the
    // journal: a folder, a device, a FIFO, a link at the default name,
    // another user's file, a file with another name (a hard link).
    bool open(const std::string& path, std::string& error, naming how = naming::by_default);
    bool is_open() const { return !path_.empty(); }
    // The name rows go to (a link given on purpose: the file it named).
    const std::string& path() const { return path_; }

    // Appends row (whole lines, each ending in \n) durably, with header in
    // front when the file is empty (new), and a line end in front when the
    // file's last line has none. False with the reason when it could not;
    // the file then holds none of it.
    bool append(std::string_view header, std::string_view row, std::string& error);
    // The same, and the first failure of a run said once on standard error
    // ("pagerid: journal FILE: reason"); the run goes on.
    bool append_or_report(std::string_view header, std::string_view row);

    // The whole file, at most cap bytes, read under the rules it is written
    // under (and a shared lock, so no row is seen half written). False with
    // the reason ("FILE: reason").
    bool read_all(std::size_t cap, std::string& out, std::string& error);

    // The bytes appended since `mark`, read as read_all reads (at most cap of
    // them); the whole file, with fresh set, when the file at the name is
    // not mark's file or is shorter than mark says; nothing, fresh, when
    // there is no file at the name (yet). mark becomes where this read
    // ended. False with the reason ("FILE: reason").
    bool read_since(journal_mark& mark, std::size_t cap, std::string& out, bool& fresh, std::string& error);
    // The same bytes handed to take while the file is locked, mapped rather
    // than copied (a journal of a year's rows is tens of megabytes); what
    // take gives back is the outcome, mark moving on only when it is true.
    using taker = std::function<bool(std::string_view text, bool fresh, std::string& error)>;
    bool scan_since(journal_mark& mark, std::size_t cap, const taker& take, std::string& error);

    // A lock another program holds is waited for (said once on standard
    // error) until it is free or stop asks the run to end; the row or the
    // read then fails. Not owned; null: waits until the lock is free.
    void stop_waits_when(const run_stop* stop) { stop_ = stop; }

private:
    bool lock(int fd, int how, std::string& error);

    std::string path_;
    bool reported_ = false;
    bool wait_said_ = false;
    const run_stop* stop_ = nullptr;
};

}  // namespace pagerid
