#include "keys/keymap.hpp"

#include <cctype>
#include <string>

#include "keys/keys.hpp"

namespace pagerid {

std::uint8_t letter_scan_code(char c) {
    static constexpr std::uint8_t codes[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    int u = std::toupper(static_cast<unsigned char>(c));
    if (u < 'A' || u > 'Z') return 0;
    return codes[u - 'A'];
}

namespace {
std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return u;
}

// F1..F10 with a modifier's base scan code.
std::optional<std::vector<std::uint8_t>> fkey(std::string_view rest, std::uint8_t base) {
    // F1..F12 have at most two digits; a longer number is no key name.
    if (rest.size() < 2 || rest.size() > 3 || rest[0] != 'F') return std::nullopt;
    int n = 0;
    for (char c : rest.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n == 11 || n == 12) return std::vector<std::uint8_t>{};  // dropped by getch
    if (n < 1 || n > 10) return std::nullopt;
    return std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(base + n - 1)};
}
}  // namespace

std::optional<std::vector<std::uint8_t>> named_key_bytes(std::string_view name) {
    using v = std::vector<std::uint8_t>;
    const std::string n = upper(name);
    struct entry {
        const char* name;
        v bytes;
    };
    static const entry table[] = {
        {"UP", {0, scan::up}},       {"DOWN", {0, scan::down}},   {"LEFT", {0, scan::left}},
        {"RIGHT", {0, scan::right}}, {"HOME", {0, scan::home}},   {"END", {0, scan::end}},
        {"PGUP", {0, scan::pgup}},   {"PGDN", {0, scan::pgdn}},   {"INS", {0, scan::ins}},
        {"DEL", {0, scan::del}},     {"TAB", {9}},                {"ENTER", {13}},
        {"ESC", {27}},               {"SPACE", {32}},             {"BKSP", {8}},
        {"CTRL-LEFT", {0, 0x73}},    {"CTRL-RIGHT", {0, 0x74}},   {"CTRL-END", {0, 0x75}},
        {"CTRL-PGDN", {0, 0x76}},    {"CTRL-HOME", {0, 0x77}},    {"CTRL-PGUP", {0, 0x84}},
        {"PAD5", {0, scan::pad5}},
    };
    for (const auto& e : table)
        if (n == e.name) return e.bytes;
    if (auto f = fkey(n, scan::f1)) return f;
    if (n.rfind("SHIFT-", 0) == 0) return fkey(std::string_view(n).substr(6), 0x54);
    if (n.rfind("CTRL-", 0) == 0) return fkey(std::string_view(n).substr(5), 0x5E);
    if (n.rfind("ALT-", 0) == 0) {
        std::string_view rest = std::string_view(n).substr(4);
        if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z')
            return v{0, letter_scan_code(rest[0])};
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9')  // Alt+1..9, 0
            return v{0, static_cast<std::uint8_t>(rest[0] == '0' ? 0x81 : 0x78 + rest[0] - '1')};
        return fkey(rest, 0x68);
    }
    return std::nullopt;
}

}  // namespace pagerid
