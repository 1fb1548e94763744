// window/: the desktop window that shows the screen and takes the keys — this SDL window, its key mapping, X11, bell, icon.
//
// The SDL2 window: shows the framebuffer and is the keyboard. The system runs
// on a second thread and sees only a display and a key source.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "screen/display.hpp"
#include "keys/keys.hpp"

namespace pagerid {

class framebuffer;

struct window_options {
    int scale = 0;  // 0 = the largest integer scale that fits the display
    // The window's title (UTF-8); "pagerid" when empty.
    std::string title;
    // Called on the window's thread after each present with the framebuffer
    // generation it shows (tests and benchmarks wait on it).
    std::function<void(std::uint64_t generation)> on_present;
    // Called on the window's thread each time the bell sounds: the system's
    // bell, or a key refused because the key buffer was full.
    std::function<void()> on_bell;
};

// Keys typed ahead wait in a buffer of this many, as in the BIOS; a key
// typed into a full buffer is dropped with the bell. A function or cursor
// key (0 and its scan code) takes one place.
constexpr int window_key_buffer = 15;

// Runs body on a second thread while the calling thread (it must be the
// process's main thread) runs SDL's event loop and presents fb. Returns body's
// result; an exception from body is passed on to the caller.
//
// The display opens the window (false with SDL's reason when there is none)
// and closes it; bell() queues a short tone and never blocks. The key source
// gives getch bytes from the window while it is open and from the terminal
// otherwise (13 at once when stdin is not a terminal). Closing the window
// ends the run at the next key read with run_ended{0, "window closed"}.
//
// Losing the X display (its server died) leaves the operation under way to
// finish on a screen nobody sees; the next key read ends the run with
// run_ended{1, "display lost"}, so the run ends in order and the caller
// gets body's result as usual. No window can be opened after that in this
// process.
int run_in_window(framebuffer& fb, const window_options& opt,
                  const std::function<int(display&, key_source&)>& body);

}  // namespace pagerid
