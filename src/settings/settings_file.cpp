#include "settings/settings_file.hpp"


namespace pagerid {

namespace {

constexpr std::size_t record_bytes = 4;
constexpr std::size_t loaded_records = 17;  // words 0..16: the settings, not the slogans

}  // namespace

std::vector<std::uint8_t> record_stream(const eeprom_image& img) {
    std::vector<std::uint8_t> out;
    out.reserve(img.size() * record_bytes);
    for (std::uint32_t v : img)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    return out;
}

std::vector<std::uint8_t> to_text_mode(std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> out;
    out.reserve(stream.size() + stream.size() / 8);
    for (std::uint8_t b : stream) {
        if (b == 0x0A) out.push_back(0x0D);
        out.push_back(b);
    }
    return out;
}

// Only the pair the writer made is undone; a lone CR and the DOS end-of-file
// byte 0x1A are data, so every stream round-trips exactly.
std::vector<std::uint8_t> from_text_mode(std::span<const std::uint8_t> file_bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(file_bytes.size());
    for (std::size_t i = 0; i < file_bytes.size(); ++i) {
        if (file_bytes[i] == 0x0D && i + 1 < file_bytes.size() && file_bytes[i + 1] == 0x0A) continue;
        out.push_back(file_bytes[i]);
    }
    return out;
}

std::optional<std::array<std::uint32_t, 17>> parse_settings_file(
    std::span<const std::uint8_t> file_bytes) {
    const auto stream = from_text_mode(file_bytes);
    // A short file would leave settings undefined: take it as no file at all.
    if (stream.size() < loaded_records * record_bytes) return std::nullopt;
    std::array<std::uint32_t, 17> rec{};
    for (std::size_t k = 0; k < rec.size(); ++k) {
        const std::uint8_t* p = stream.data() + k * record_bytes;
        rec[k] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                 std::uint32_t(p[3]) << 24;
    }
    return rec;
}

std::vector<std::uint8_t> settings_file_bytes(const eeprom_image& img) {
    return to_text_mode(record_stream(img));
}

}  // namespace pagerid
