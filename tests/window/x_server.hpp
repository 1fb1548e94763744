// A private X server (Xvfb) for the window's tests and benchmark, and the
// X tools they drive it with. Header-only so the benchmark can share it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace pagerid::test {

inline bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Starts Xvfb on a display number it picks itself (-displayfd), so tests
// running side by side never collide.
class x_server {
public:
    explicit x_server(const std::string& screen = "2000x1500x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                         "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // Xvfb writes the display number once it accepts connections.
        while (pid_ > 0 && poll(&p, 1, 30000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~x_server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st;
            waitpid(pid_, &st, 0);
        }
    }
    x_server(const x_server&) = delete;
    x_server& operator=(const x_server&) = delete;

    // Empty when the server did not come up.
    const std::string& display() const { return display_; }

    // The server goes away under its clients, as when it is shut down or
    // restarted: their connections break. (Ended in order, it leaves no
    // lock file behind.)
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct command_result {
    int status = -1;
    std::string out;
};

// Runs a shell command (with the process's DISPLAY) and collects its output.
inline command_result run_command(const std::string& cmd) {
    command_result r;
    std::FILE* f = popen(cmd.c_str(), "r");
    if (!f) return r;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    const int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The X id of our window (0 when it does not show up within the time-out):
// the one whose title is title, or starts with it and a space (the program
// names its window "pagerid — ...").
inline unsigned long find_window(const std::string& title = "pagerid") {
    auto r = run_command("timeout 30 xdotool search --sync --onlyvisible --name '^" + title +
                         "( |$)' 2>/dev/null");
    return r.status == 0 ? std::strtoul(r.out.c_str(), nullptr, 10) : 0;
}

// Gives the window the keyboard focus (there is no window manager to do it).
inline bool focus_window(unsigned long id) {
    const std::string w = std::to_string(id);
    return run_command("timeout 30 xdotool windowfocus --sync " + w + " mousemove --window " + w +
                       " 5 5 2>/dev/null")
               .status == 0;
}

// An RGB picture as the X server holds it.
struct rgb_image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    unsigned long at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * w + x) * 3;
        return (unsigned long)rgb[i] << 16 | (unsigned long)rgb[i + 1] << 8 | rgb[i + 2];
    }
};

// Captures the window's contents with ImageMagick's import (as PPM).
inline rgb_image capture_window(unsigned long id, const std::string& path) {
    rgb_image img;
    if (run_command("timeout 30 import -silent -window " + std::to_string(id) +
                    " -depth 8 ppm:" + path +
                    " 2>/dev/null")
            .status != 0)
        return img;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.w >> img.h >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || img.w <= 0 || img.h <= 0) return {};
    img.rgb.resize(std::size_t(img.w) * img.h * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
    if (!in) return {};
    return img;
}

// Asks the window to close as a window manager does when the user clicks its
// close button (WM_DELETE_WINDOW). In x_close.cpp: tests only.
bool send_close_request(unsigned long window);

// A window's property of 8-bit items as its bytes, and of 32-bit items as
// Xlib gives them (one long each); empty when it has none. In x_props.cpp.
std::string window_text_property(unsigned long window, const char* name);
std::vector<unsigned long> window_cardinals(unsigned long window, const char* name);



}  // namespace pagerid::test
