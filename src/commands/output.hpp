// What the command words print: the settings by the form's names as text or
// JSON, messages fit for a terminal, and standard output written and
// checked, so that a script never takes a failed write for a result.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "settings/record.hpp"

namespace pagerid {

// The settings under the screen's names, one a line ("ADDRESS 1   12345 on").
std::string settings_text(const settings_record& rec);
// The same as the members of one JSON object (no braces), the slogans as
// real text, the image's hex digits last.
std::string settings_json_members(const settings_record& rec, const eeprom_image& img);

// s as a JSON string, quotes included; s is UTF-8.
std::string json_string(std::string_view s);

// The first of words 0..count-1 that differs: "word 12: expected 0x8300,
// read 0x8301"; empty when none does.
std::string first_differing_word(const eeprom_image& expected, const eeprom_image& read,
                                 std::size_t count = 64);

// One JSON object built member by member, for one line of JSON Lines.
class json_object {
public:
    json_object& raw(std::string_view name, std::string_view value);  // value is JSON already
    json_object& text(std::string_view name, std::string_view value);
    json_object& number(std::string_view name, long long value);
    json_object& flag(std::string_view name, bool value);
    // Members made elsewhere ("\"A\": 1, \"B\": 2"), in their order.
    json_object& raw_members(std::string_view members);
    // "{...}\n"
    std::string line() const { return "{" + members_ + "}\n"; }

private:
    std::string members_;
};

// Text taken from a file, fit to show on a terminal: control bytes (and a
// backslash, so that nothing reads as an escape that is not one) as \xHH.
std::string for_terminal(std::string_view s);

// UTF-8 text in the character set charset, for a terminal set to it: a
// character it lacks as \u{XXXX}. Empty, UTF-8 and ASCII sets (a C locale)
// leave the text as it is.
std::string in_charset(std::string_view utf8, const std::string& charset);

// Standard output, every write checked. The first failure is kept: a closed
// pipe ends the run as SIGPIPE would (status 141), any other error with 1.
class checked_output {
public:
    // False once any write failed.
    bool put(std::string_view s);
    bool failed() const { return errno_ != 0; }
    // 0, or the status the failure ends the run with.
    int status() const;
    // "cannot write to standard output: No space left on device".
    std::string error() const;
    // Flushes what the C library holds; false when that failed.
    bool flush();

private:
    int errno_ = 0;
};

}  // namespace pagerid
