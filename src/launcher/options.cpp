#include "launcher/options.hpp"

#include <charconv>

namespace pagerid {

namespace {

bool value_of(const std::string& arg, const char* name, std::string& value) {
    const std::string prefix = std::string(name) + "=";
    if (arg.rfind(prefix, 0) != 0) return false;
    value = arg.substr(prefix.size());
    return true;
}

}  // namespace

const char* usage_text() {
    return "Usage: pagerid [OPTION]...\n"
           "Program alphanumeric pagers through an ID writer on the parallel port.\n"
           "\n"
           "  --video=window|headless  show the screen in a window (default) or keep it in memory\n"
           "  --writer=auto            real parallel ports at 0x378, 0x278, 0x3BC (default)\n"
           "  --writer=ppdev:DEV[@0x278]  use ppdev device DEV as the port in that slot (default 0x378)\n"
           "  --writer=none            no port answers\n"
           "  --writer=sim[:FILE][,port=N][,nopager][,twp=US][,wp][,stuck=0|1][,flip=W:B][,plain=N]\n"
           "                           a simulated writer; FILE keeps the pager's 64 words\n"
           "  --keys=SCRIPT            key script (headless): F1..F12 UP DOWN LEFT RIGHT HOME END\n"
           "                           PGUP PGDN INS DEL TAB ENTER ESC SPACE BKSP ALT-<letter> #HH,\n"
           "                           anything else typed as it stands\n"
           "  --keys-file=FILE         key script read from FILE\n"
           "  --screenshot=FILE.png    write the screen as a palette PNG when it closes\n"
           "  --log=FILE               write drawn texts, bells, keys, pauses and the exit code\n"
           "  --trace=FILE             write every port access with its time\n"
           "  --clock=real|virtual     default: real with a window, virtual headless\n"
           "  --scale=N                window scale (default: the largest that fits)\n"
           "  --help                   show this help\n"
           "  --version                show the version\n"
           "\n"
           "The data files hzk16, slogan.txt and foreign.set are read from and written to the\n"
           "current directory.\n"
           "Exit status: 0 after a confirmed exit or a closed window, 1 when the screen, the font\n"
           "file or the writer is missing, 2 for a bad command line, 3 when a key script ran out,\n"
           "130 or 143 after SIGINT or SIGTERM.\n";
}

bool parse_options(const std::vector<std::string>& args, launch_options& out, std::string& error) {
    for (const std::string& arg : args) {
        std::string v;
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (value_of(arg, "--video", v)) {
            if (v == "window") out.vid = launch_options::video::window;
            else if (v == "headless") out.vid = launch_options::video::headless;
            else {
                error = "--video takes window or headless, not '" + v + "'";
                return false;
            }
        } else if (value_of(arg, "--clock", v)) {
            if (v == "real") out.clk = launch_options::clock_kind::real;
            else if (v == "virtual") out.clk = launch_options::clock_kind::virt;
            else {
                error = "--clock takes real or virtual, not '" + v + "'";
                return false;
            }
        } else if (value_of(arg, "--keys", v)) {
            out.keys_script += (out.keys_script.empty() ? "" : " ") + v;
        } else if (value_of(arg, "--keys-file", v)) {
            out.keys_file = v;
        } else if (value_of(arg, "--screenshot", v)) {
            out.screenshot = v;
        } else if (value_of(arg, "--log", v)) {
            out.log = v;
        } else if (value_of(arg, "--trace", v)) {
            out.trace = v;
        } else if (value_of(arg, "--writer", v)) {
            out.writers.push_back(v);
        } else if (value_of(arg, "--scale", v)) {
            int n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 16) {
                error = "--scale takes a whole number from 1 to 16, not '" + v + "'";
                return false;
            }
            out.scale = n;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (out.vid == launch_options::video::window && (!out.keys_script.empty() || !out.keys_file.empty())) {
        error = "--keys and --keys-file need --video=headless (the window reads the keyboard)";
        return false;
    }
    for (const auto& w : out.writers) {
        const bool sim = w == "sim" || w.rfind("sim:", 0) == 0 || w.rfind("sim,", 0) == 0;
        if (!sim && out.writers.size() > 1) {
            error = "only simulated writers (--writer=sim...) may be given more than once";
            return false;
        }
    }
    return true;
}

}  // namespace pagerid
