// The launcher's command line: it chooses the platform backends only.
#pragma once
#include <string>
#include <vector>

namespace pagerid {

struct launch_options {
    enum class video { window, headless } vid = video::window;
    enum class clock_kind { automatic, real, virt } clk = clock_kind::automatic;
    std::string keys_script;        // --keys
    std::string keys_file;          // --keys-file
    std::string screenshot;         // --screenshot
    std::string log;                // --log
    std::string trace;              // --trace
    std::vector<std::string> writers;  // --writer values, in order; empty = auto
    int scale = 0;                  // --scale, 0 = fit the display
    bool help = false, version = false;

    bool uses_real_clock() const {
        if (clk == clock_kind::automatic) return vid == video::window;
        return clk == clock_kind::real;
    }
};

// False with a message when the command line is not understood.
bool parse_options(const std::vector<std::string>& args, launch_options& out, std::string& error);

const char* usage_text();

}  // namespace pagerid
