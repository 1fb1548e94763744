#include "settings/choices.hpp"

#include <cstdint>
#include <initializer_list>

#include "settings/record.hpp"

namespace pagerid {

namespace {

// The text of a stored value, or null for one the table does not hold.
const char* pick(std::uint16_t v, std::initializer_list<const char*> texts, unsigned first = 0) {
    if (v < first || v - first >= texts.size()) return nullptr;
    return texts.begin()[v - first];
}

}  // namespace

const char* choice_text(const settings_record& r, int field) {
    switch (field) {
        case 4: return pick(r.baudrate, {" 512 bps", " 1200bps", " 2400bps"});
        case 5: return pick(r.polarity, {"INVERT ", "NORMAL "});
        case 6: return pick(r.handmode, {"ENABLE ", "DISABLE"});
        case 8: return pick(r.callmode, {"NUMERIC ", "ALPHA"});
        case 9: return pick(r.antemode, {"  DISPLAY    ", " NOT DISPLAY ", "  DISABLE    "});
        case 10: return pick(r.incmode, {"   DISABLE   ", "1,2ADDR INC 1", "1 ADDR INC 1 "});
        case 12:
            return pick(r.language, {"  ENGLISH    ", "   LATIN     ", " PORTUGUESE  ", "   RUSSIAN   "}, 1);
        default: return nullptr;
    }
}

std::string choice_label(const settings_record& r, int field) {
    const char* s = choice_text(r, field);
    if (!s) return "";
    std::string t(s);
    const auto a = t.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

}  // namespace pagerid
