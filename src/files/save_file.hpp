// Saving a whole file as opening it with fopen "w" and writing would, without
// its ways of doing harm: never onto a device or a pipe, never half-written
// where a rename can avoid it, never with the mode or the other names lost.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "files/files.hpp"

namespace pagerid {

// Makes path hold exactly bytes. Links are followed; what they lead to must
// be a regular file, or nothing in a folder that exists (a new file). A
// device, pipe, socket, folder or link to nothing fails, untouched.
//
// - A file with one name in a folder we may write is replaced in one step
//   by a complete copy (fsynced, then renamed over it), with its mode and,
//   as far as we may, its owner and group. Its temporary file has no name
//   until the last moment, and a name left by a crash in that moment is
//   recognised and removed by the first save into the folder of a later run
//   (each process looks for them once per folder, not at every save).
// - A file with other hard links, or in a folder we may not write, is
//   overwritten in place (so its other names see the new bytes): space is
//   reserved first, then one write, the cut to length and an fsync.
// - A new file gets mode 0666 less the umask, as fopen would give it.
//
// It fails, with err saying why, where fopen "w" would (a file we may not
// write, a missing folder) and on any error of the write; a save that would
// pass the process's file size limit fails before it writes anything.
struct save_options {
    // Whether the file's own write permission counts, as it does for fopen
    // "w". Off, a read-only file in a folder we may write is replaced all
    // the same, as a rename may (for files the program keeps for itself,
    // such as the simulated pager's memory).
    bool need_file_permission = true;
    // Whether the content is on the disk (fsync) before the save counts;
    // off for files saved very often whose loss in a power cut is harmless.
    bool sync = true;
};

bool save_file(const std::string& path, std::span<const std::uint8_t> bytes, file_error& err,
               const save_options& opt = {});

// Removes the temporary files dead saves left in the folder path would be
// saved in, as the first save there in this run would (later saves do not
// look again). For start-up, so that a save in the middle of an operation
// does not list a folder of many files. Does nothing where save_file would
// not look (a folder we may not write, a path save_file refuses).
void tidy_folder_of(const std::string& path);

// Makes a write past the file size limit an error (EFBIG) instead of a
// SIGXFSZ that ends the process; for the launcher, before anything is saved.
void ignore_file_size_signal();

// The names save_file gives its temporary files begin with this.
inline constexpr const char* save_temp_prefix = ".pagerid-save-";

}  // namespace pagerid
