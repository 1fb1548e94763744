#include "sim/pager_file.hpp"

#include <array>
#include <vector>

#include "files/files.hpp"
#include "files/save_file.hpp"

namespace pagerid {

namespace {

constexpr std::size_t file_bytes = 2 * eeprom_93c46::word_count;

std::string reason(const std::string& path, const char* what, const file_error& err) {
    return std::string("cannot ") + what + " the pager file " + path + ": " + err.text;
}

}  // namespace

bool load_pager_image(const std::string& path, eeprom_93c46::image& out, std::string& error) {
    std::vector<std::uint8_t> got;
    file_error err;
    if (!read_file_head(path, file_bytes, got, err)) {
        if (!err.missing()) {
            error = reason(path, "read", err);
            return false;
        }
        got.clear();
    }
    std::array<unsigned char, file_bytes> b;
    b.fill(0xFF);
    for (std::size_t i = 0; i < got.size(); ++i) b[i] = got[i];
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<std::uint16_t>((b[2 * k] << 8) | b[2 * k + 1]);
    return true;
}

bool save_pager_image(const std::string& path, const eeprom_93c46::image& words, std::string& error) {
    std::array<std::uint8_t, file_bytes> b;
    for (std::size_t k = 0; k < words.size(); ++k) {
        b[2 * k] = static_cast<std::uint8_t>(words[k] >> 8);
        b[2 * k + 1] = static_cast<std::uint8_t>(words[k] & 0xFF);
    }
    // The chip's own memory: a read-only file in a folder we may write is
    // replaced as before, and a save after every cycle is not synced.
    save_options opt;
    opt.need_file_permission = false;
    opt.sync = false;
    file_error err;
    if (!save_file(path, b, err, opt)) {
        error = reason(path, "write", err);
        return false;
    }
    return true;
}

}  // namespace pagerid
