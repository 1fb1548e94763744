// The simulated pager's memory between runs: 128 bytes, word k big-endian at
// byte 2k.
#pragma once
#include <string>

#include "files/files.hpp"
#include "sim/eeprom93c46.hpp"

namespace pagerid {

// Reads path into out. A missing file is a blank chip; a short or long file
// gives the bytes it has and blank (0xFF) bytes for the rest. False with a
// message when the file exists but cannot be read, or is no regular file (a
// pipe, device or folder is refused, never waited on).
bool load_pager_image(const std::string& path, eeprom_93c46::image& out, std::string& error);

// Stores words in path as save_file does: in one step where the folder
// allows (a reader never sees half a chip), never onto anything but a
// regular file, its mode and other names kept. A read-only file in a folder
// we may write is replaced all the same. False with a message.
bool save_pager_image(const std::string& path, const eeprom_93c46::image& words, std::string& error);

// The pager's file as the chip keeps its memory: the words a programming
// cycle changed are in the file as soon as the cycle is done, so they are
// there even when the process is killed right after (no sync: a power cut
// of the computer may lose them, as with any unsynced write).
//
// The first store makes the file a whole 128-byte image with a safe save
// when it is missing or of another length (so it is never seen short), then
// keeps it open; each later store writes only the changed words, in place,
// in one write; a file removed or replaced meanwhile is taken up again
// under its name, made whole. A file this process may not open for writing (a read-only
// file in a folder it may write) is saved whole each time as
// save_pager_image does. What is no regular file is refused, untouched.
// One run at a time on a pager's file: two programs on one chip would
// interleave their words, each believing its own. The claim is a name in
// the kernel's abstract socket space made from the file's full path, so it
// leaves nothing on disk and ends with the process however it ends.
class pager_file_claim {
public:
    // False with a message when another run holds the file.
    bool take(const std::string& path, std::string& error);

private:
    unique_fd fd_;
};

class pager_file {
public:
    explicit pager_file(std::string path) : path_(std::move(path)) {}

    // Makes the file hold words. False with a message; the next store then
    // starts over from the name.
    bool store(const eeprom_93c46::image& words, std::string& error);

private:
    bool open_in_place(const eeprom_93c46::image& words, std::string& error);

    std::string path_;
    unique_fd fd_;                 // the file, open for writing in place
    eeprom_93c46::image in_file_{};  // what it holds while fd_ is open
    bool whole_each_time_ = false;
};

}  // namespace pagerid
