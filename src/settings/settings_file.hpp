// foreign.set: the 64-word image as 64 little-endian 32-bit records, stored
// as DOS text mode stored them (each 0x0A as 0x0D 0x0A).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "settings/record.hpp"

namespace pagerid {

inline constexpr const char* settings_file_name = "foreign.set";

// The 256-byte record stream of an image.
std::vector<std::uint8_t> record_stream(const eeprom_image& img);
// DOS text-mode translation, each way.
std::vector<std::uint8_t> to_text_mode(std::span<const std::uint8_t> stream);
std::vector<std::uint8_t> from_text_mode(std::span<const std::uint8_t> file_bytes);
// Records 0..16 of a settings file's bytes, or nothing when it holds fewer
// than 17 complete records.
std::optional<std::array<std::uint32_t, 17>> parse_settings_file(
    std::span<const std::uint8_t> file_bytes);
// The whole file as it is stored: the record stream in text mode.
std::vector<std::uint8_t> settings_file_bytes(const eeprom_image& img);
// Enough of a file for all 64 records even if every byte were a 0x0A stored
// as two; the loader needs only the first 17.
constexpr std::size_t settings_file_max_bytes = 64 * 4 * 2 + 1;

}  // namespace pagerid
