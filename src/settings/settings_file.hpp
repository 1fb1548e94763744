// foreign.set: the 64-word image as 64 little-endian 32-bit records, stored
// as DOS text mode stored them (each 0x0A as 0x0D 0x0A).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/record.hpp"

namespace pagerid {

struct app;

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
// Replaces path atomically with the image's file bytes; false (and the old
// file untouched) when it cannot.
bool write_settings_file(const std::string& path, const eeprom_image& img);

// The system's operations.
int save_value(app& a);      // F6
int read_value(app& a);      // once, when the command loop starts
void convert_eeprom(app& a);

}  // namespace pagerid
