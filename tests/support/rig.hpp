// A whole headless machine for in-process tests: framebuffer, scripted keys,
// virtual clock, an empty port bus, an event log kept in memory, and the
// system's state object on top.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "keys/script_keys.hpp"
#include "shell/services.hpp"
#include "shell/app.hpp"

namespace pagerid::test {

struct rig {
    explicit rig(std::string_view script = "");
    // The writers a test plugs in may be gone before the rig: the session's
    // own shut-down at the end finds an empty bus.
    ~rig();
    // Appends keys (key-script syntax) to what is still to be read.
    void keys(std::string_view script);

    framebuffer fb;
    headless_display disp;
    graphics gfx{fb, disp};
    virtual_clock clk;
    event_log log;
    scripted_keys keyq{log};
    console con{keyq, clk, disp, log};
    port_bus bus;
    file_store files;
    platform pf{gfx, con, clk, log, files};
    pager_session s{{bus, clk}};
    app a{pf, s};

    int px(int x, int y) const { return fb.getpixel(x, y); }
    // Puts a writer on the first port and runs start-up's detection and
    // power-up on it: found, powered, CS and SK low, DI high.
    void plug_writer(parallel_port& writer);
};

// The link's operations on the rig's writer port, as the pager operations
// call them: the images of the rig's app, the progress squares on its screen.
void eeprd(rig& r);
void eepwr(rig& r);
void checkwrite(rig& r);
void send1(rig& r);
void send0(rig& r);
void wenp(rig& r);
void wdsp(rig& r);
void int_dly(rig& r, std::uint16_t usjs);

// Runs a test in a fresh empty directory, removed afterwards.
class scoped_tempdir {
public:
    scoped_tempdir();
    ~scoped_tempdir();
    scoped_tempdir(const scoped_tempdir&) = delete;
    scoped_tempdir& operator=(const scoped_tempdir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_, old_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& p);
// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& dir = ".");
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
void write_file(const std::filesystem::path& p, std::string_view text);

// The simulated pager's file: word k big-endian at byte 2k.
using pager_words_t = std::array<std::uint16_t, 64>;
// Every word v.
pager_words_t all_words(std::uint16_t v);
// Every word different, every bit used at both levels.
pager_words_t word_pattern();
std::vector<std::uint8_t> pager_bytes(const pager_words_t& words);
pager_words_t pager_words(const std::vector<std::uint8_t>& bytes);

}  // namespace pagerid::test
