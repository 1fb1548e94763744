// The simulated pager's memory between runs: 128 bytes, word k big-endian at
// byte 2k.
#pragma once
#include <string>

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

}  // namespace pagerid
