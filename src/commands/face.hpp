// What the command words share: the face they show (messages on standard
// error, results on standard output, checked), the progress line, and the
// files they read and write by name or as standard input and output.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/output.hpp"
#include "session/session.hpp"
#include "platform/run_stop.hpp"
#include "settings/record.hpp"

namespace pagerid {

// What every command word shares: its messages on standard error, its
// results on standard output, checked.
struct face {
    const command_run& r;
    checked_output out;

    int fail(int status, const std::string& message) const {
        std::cerr << "pagerid: " << message << "\n";
        return status;
    }
    // Said unless --quiet.
    void tell(const std::string& message) const {
        if (r.o.verbosity >= 1) std::cerr << "pagerid: " << message << "\n";
    }
    // Said with --verbose.
    void detail(const std::string& message) const {
        if (r.o.verbosity >= 2) std::cerr << "pagerid: " << message << "\n";
    }
    // A status that stands, unless a signal came meanwhile.
    int signal_or(int status) const {
        const int s = r.stop.pending();
        return s ? s : status;
    }
    void json(const json_object& o) {
        if (r.o.json) out.put(o.line());
    }
};

// Words done of a whole operation, on standard error when it is a
// terminal: "writing pager 2 of 3: 40/64".
class progress_line {
public:
    explicit progress_line(const face& f) : on_(f.r.o.verbosity >= 1 && ::isatty(STDERR_FILENO) == 1) {}
    ~progress_line() { end(); }
    // What the words count from now on.
    void phase(std::string what) {
        end();
        what_ = std::move(what);
    }
    word_done words() {
        if (!on_) return {};
        return [this](int j) {
            std::fprintf(stderr, "\r%s: %d/64", what_.c_str(), j + 1);
            std::fflush(stderr);
            shown_ = true;
        };
    }
    void end() {
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    std::string what_;
};

// The slogan lines the form would use: slogan.txt from the working folder,
// as start-up loads it (none: the lines stay empty).
void load_slogan_lines(const command_run& r, settings_record& rec);

// Standard input as a file's bytes, at most cap + 1 (so that a longer one
// shows), every read waited for together with the run's stop.
bool read_standard_input(const run_stop& stop, std::size_t cap, std::vector<std::uint8_t>& out, std::string& error);
// A file a command word reads: by name, or standard input for "-".
bool input_bytes(const face& f, const std::string& path, std::size_t cap, const char* what,
                 std::vector<std::uint8_t>& out, std::string& error);
std::string input_name(const std::string& path);
bool input_image(const face& f, const std::string& path, eeprom_image& img, std::string& error);
bool input_settings(const face& f, const std::string& path, settings_record& rec, std::string& error);
// A file a command word writes: by name, or standard output for "-".
bool output_bytes(face& f, const std::string& path, const std::vector<std::uint8_t>& bytes, const char* what,
                  std::string& error);

// Why a read failed, for a person: what its outcome mostly means.
const char* read_failure_reason(const std::string& outcome);
// The four addresses and their switches as JSON members.
void addresses_json(json_object& j, const settings_record& rec);

}  // namespace pagerid
