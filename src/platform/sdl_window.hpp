// The SDL2 window: shows the framebuffer and is the keyboard. The system runs
// on a second thread and sees only a display and a key source.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/display.hpp"
#include "platform/keys.hpp"

namespace pagerid {

class framebuffer;

struct window_options {
    int scale = 0;  // 0 = the largest integer scale that fits the display
    // Called on the window's thread after each present with the framebuffer
    // generation it shows (tests and benchmarks wait on it).
    std::function<void(std::uint64_t generation)> on_present;
};

// Runs body on a second thread while the calling thread (it must be the
// process's main thread) runs SDL's event loop and presents fb. Returns body's
// result; an exception from body is passed on to the caller.
//
// The display opens the window (false with SDL's reason when there is none)
// and closes it; bell() queues a short tone and never blocks. The key source
// gives getch bytes from the window while it is open and from the terminal
// otherwise (13 at once when stdin is not a terminal). Closing the window
// ends the run at the next key read with run_ended{0, "window closed"}.
int run_in_window(framebuffer& fb, const window_options& opt,
                  const std::function<int(display&, key_source&)>& body);

}  // namespace pagerid
