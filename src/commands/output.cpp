#include "commands/output.hpp"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "session/journal.hpp"
#include "settings/choices.hpp"

namespace pagerid {

namespace {

struct choice_name {
    const char* name;
    int field;
};
constexpr choice_name choices[] = {{"BAUD RATE", 4}, {"POLARITY", 5}, {"HANDWRITE", 6}, {"MESG MODE", 8},
                                   {"ANTE MODE", 9}, {"INC MODE", 10}};

}  // namespace

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

json_object& json_object::raw(std::string_view name, std::string_view value) {
    if (!members_.empty()) members_ += ", ";
    members_ += json_string(name);
    members_ += ": ";
    members_ += value;
    return *this;
}

json_object& json_object::text(std::string_view name, std::string_view value) {
    return raw(name, json_string(value));
}

json_object& json_object::number(std::string_view name, long long value) {
    return raw(name, std::to_string(value));
}

json_object& json_object::flag(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }

json_object& json_object::raw_members(std::string_view members) {
    if (members.empty()) return *this;
    if (!members_.empty()) members_ += ", ";
    members_ += members;
    return *this;
}

std::string settings_text(const settings_record& rec) {
    std::string out;
    auto line = [&out](const std::string& name, const std::string& value) {
        out += name;
        out.append(name.size() < 12 ? 12 - name.size() : 1, ' ');
        out += value + "\n";
    };
    for (int k = 0; k < 4; ++k)
        line("ADDRESS " + std::to_string(k + 1), std::to_string(rec.address[k]) + (rec.flag(k) ? " on" : " off"));
    for (const auto& c : choices) line(c.name, choice_label(rec, c.field));
    line("PASSWORD", std::to_string(rec.password));
    line("LANGUAGE", choice_label(rec, 12));
    for (int n = 0; n < 4; ++n) line("SLOGAN " + std::to_string(n + 1), slogan_text(rec.welcome(n)));
    return out;
}

std::string settings_json_members(const settings_record& rec, const eeprom_image& img) {
    std::string out;
    auto member = [&out](const std::string& name, const std::string& value) {
        if (!out.empty()) out += ", ";
        out += json_string(name) + ": " + value;
    };
    for (int k = 0; k < 4; ++k) {
        member("ADDRESS " + std::to_string(k + 1), std::to_string(rec.address[k]));
        member("ADDRESS " + std::to_string(k + 1) + " ON", rec.flag(k) ? "true" : "false");
    }
    for (const auto& c : choices) member(c.name, json_string(choice_label(rec, c.field)));
    member("PASSWORD", std::to_string(rec.password));
    member("LANGUAGE", json_string(choice_label(rec, 12)));
    for (int n = 0; n < 4; ++n)
        member("SLOGAN " + std::to_string(n + 1), json_string(slogan_text(rec.welcome(n), slogan_form::text)));
    member("image", json_string(image_hex(img)));
    return out;
}

std::string first_differing_word(const eeprom_image& expected, const eeprom_image& read, std::size_t count) {
    for (std::size_t k = 0; k < count && k < expected.size(); ++k) {
        if ((expected[k] & 0xFFFF) == (read[k] & 0xFFFF)) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "word %zu: expected 0x%04X, read 0x%04X", k, unsigned(expected[k] & 0xFFFF),
                      unsigned(read[k] & 0xFFFF));
        return buf;
    }
    return {};
}

namespace {

// The length of the well-formed UTF-8 character at s[i] that is no control
// (C1 controls such as U+009B act on some terminals too); 0 for none.
std::size_t printable_utf8(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp < 0x20 || cp == 0x7F || cp == '\\' || (cp >= 0x80 && cp <= 0x9F)) return 0;
    return n;
}

}  // namespace

std::string for_terminal(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = printable_utf8(s, i)) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(static_cast<unsigned char>(s[i])));
        out += buf;
        ++i;
    }
    return out;
}

std::string in_charset(std::string_view utf8, const std::string& charset) {
    std::string set;
    for (char c : charset)
        if (c != '-' && c != '_') set += char(std::toupper(static_cast<unsigned char>(c)));
    if (set.empty() || set == "UTF8" || set == "ANSIX3.41968" || set == "ASCII" || set == "USASCII") return std::string(utf8);
    iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    if (cd == iconv_t(-1)) return std::string(utf8);
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        char in[4], buf[16];
        const std::size_t len = std::min(n, utf8.size() - i);
        std::memcpy(in, utf8.data() + i, len);
        char* ip = in;
        char* op = buf;
        std::size_t il = len, ol = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && il == 0 &&
            iconv(cd, nullptr, nullptr, &op, &ol) != std::size_t(-1)) {
            out.append(buf, std::size_t(op - buf));
        } else {
            std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
            for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            char esc[16];
            std::snprintf(esc, sizeof esc, "\\u{%04X}", unsigned(cp));
            out += esc;
        }
        i += len;
    }
    iconv_close(cd);
    return out;
}

bool checked_output::put(std::string_view s) {
    if (errno_) return false;
    while (!s.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            errno_ = n < 0 ? errno : EIO;
            return false;
        }
        s.remove_prefix(std::size_t(n));
    }
    return true;
}

bool checked_output::flush() {
    if (std::fflush(stdout) != 0 && !errno_) errno_ = errno ? errno : EIO;
    return !errno_;
}

int checked_output::status() const {
    if (!errno_) return 0;
    return errno_ == EPIPE ? 128 + SIGPIPE : 1;
}

std::string checked_output::error() const {
    return std::string("cannot write to standard output: ") + std::strerror(errno_);
}

}  // namespace pagerid
