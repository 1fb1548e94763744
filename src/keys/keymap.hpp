// Key names and the bytes DOS getch returns for them; shared by the key
// script and the window's keyboard.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pagerid {

// Bytes for a named key ("F2", "UP", "ENTER", "ALT-X", "SHIFT-F1", ...), or
// nothing when the name is unknown. Keys getch never sees (F11, F12) give an
// empty sequence.
std::optional<std::vector<std::uint8_t>> named_key_bytes(std::string_view name);
// The scan code of a letter key (A..Z, either case), 0 for anything else.
std::uint8_t letter_scan_code(char c);

}  // namespace pagerid
