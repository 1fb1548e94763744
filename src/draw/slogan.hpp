// The slogan file: up to four lines, each into the 20 bytes of a pager
// slogan line (welcome1..welcome4), in GB2312 as the pager shows it.
//
// A line ends at CR LF, LF or CR, so Windows, Linux and old Mac files give
// the same lines. The file is read as GB2312 (byte for byte) or as UTF-8
// (converted to GB2312), as asked or, in auto, as its bytes tell: a byte
// order mark or bytes that are UTF-8 and not GB2312 mean UTF-8, the other
// way round GB2312; bytes valid both ways follow the locale. A leading byte
// order mark is never text. Only whole characters reach the pager: a line is
// cut before the first character that does not fit its 20 bytes (a GB2312
// character takes two). A control character, a byte that is no character of
// the reading and a character GB2312 lacks each become a blank. The report
// holds every cut and change, and slogan_warnings words them for the user.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagerid {

class byte_reader;

constexpr int slogan_line_len = 20;
// Line n, place i: one byte each, a blank where the file has nothing.
using slogan_lines = std::array<std::array<std::uint16_t, slogan_line_len>, 4>;

enum class slogan_encoding { automatic, gb2312, utf8 };

// How to read the file: what --slogan-encoding asks and, for a file that is
// valid both ways in auto, whether the locale's character set is a GB one.
struct slogan_choice {
    slogan_encoding asked = slogan_encoding::automatic;
    bool gb_locale = false;
};

// A character set name as nl_langinfo(CODESET) gives it that is GB2312 or
// holds it: GB2312, EUC-CN, GBK, CP936, GB18030.
bool is_gb_charset(std::string_view codeset);

// One character of a line that reached the pager as a blank.
struct slogan_change {
    enum class kind {
        control,        // code: the byte, or a C1 control's code point
        invalid_byte,   // code: a byte that is no character of the reading
        not_in_gb2312,  // code: the code point of a UTF-8 character
    } what = kind::control;
    int at = 0;  // its place among the line's characters, from 1
    std::uint32_t code = 0;
    bool operator==(const slogan_change&) const = default;
};

struct slogan_line_report {
    std::vector<slogan_change> changes;  // in the part the pager holds, in order
    // Text (more than blanks) left out at the end; then the characters and
    // bytes of the line the pager holds.
    bool cut = false;
    int kept_chars = 0, kept_bytes = 0;
    bool operator==(const slogan_line_report&) const = default;
};

// Why the file was read as it was.
enum class slogan_basis {
    asked,        // --slogan-encoding named the reading
    plain,        // ASCII only: both readings are the same
    bom,          // a UTF-8 byte order mark
    only_utf8,    // valid UTF-8, not GB2312
    only_gb2312,  // valid GB2312, not UTF-8
    locale,       // valid both ways: the locale's character set chose
    neither,      // valid neither way: GB2312, each invalid byte a blank
};

struct slogan_report {
    slogan_encoding read_as = slogan_encoding::gb2312;  // gb2312 or utf8
    slogan_basis basis = slogan_basis::plain;
    bool bom = false;  // the file starts with a UTF-8 byte order mark
    // The four lines' bytes as looked at, the mark left out.
    bool valid_utf8 = true, valid_gb2312 = true;
    std::array<slogan_line_report, 4> lines;
    bool operator==(const slogan_report&) const = default;
};

// next_byte returns the next byte 0..255 of the file, or -1 at its end.
// Nothing past the end of the fourth line is read.
slogan_lines read_advert(const std::function<int()>& next_byte, const slogan_choice& how = {},
                         slogan_report* report = nullptr);
slogan_lines read_advert(std::string_view file_bytes, const slogan_choice& how = {},
                         slogan_report* report = nullptr);
// From the reader's position. The dropped tail of a long line is passed in
// one search, so a line of any length costs what its first bytes cost.
slogan_lines read_advert(byte_reader& in, const slogan_choice& how = {}, slogan_report* report = nullptr);

// What the user is told: a line on the reading when it was a choice the
// user may want the other way ("pagerid: slogan.txt: ..."), then one line
// per slogan line that was cut or changed ("pagerid: slogan.txt line N:
// ..."); empty when the file went in as it stands.
std::string slogan_warnings(const slogan_report& report);

}  // namespace pagerid
