// The window for real: a private Xvfb, key presses through the X server with
// xdotool, the window's pixels read back with ImageMagick's import.
#include "window/sdl_window.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "screen/framebuffer.hpp"
#include "window/sdl_icon.hpp"
#include "support/rig.hpp"
#include "window/x_test.hpp"

using namespace pagerid;
using namespace std::chrono_literals;

namespace {

using bytes = std::vector<std::uint8_t>;

// Points standard input somewhere else for one test.
class stdin_from {
public:
    // Keeps a duplicate of the real standard input before dup2 replaces descriptor 0. The caller
    // still owns fd and closes it; dup2 gives descriptor 0 its own reference to the same open
    // file.
    explicit stdin_from(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~stdin_from() {
        // The original goes back onto descriptor 0 first, and only then is the duplicate closed.
        // The other way round there would be nothing left to restore from.
        dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // A copy would restore descriptor 0 and close saved_ a second time, by which time that number
    // could belong to another file.
    stdin_from(const stdin_from&) = delete;
    stdin_from& operator=(const stdin_from&) = delete;

private:
    int saved_;
};

// Makes every read of standard input report end of file at once, so a test that falls back to the
// terminal neither waits for a person nor eats real input.
class dev_null_stdin {
public:
    dev_null_stdin() : fd_(open("/dev/null", O_RDONLY)), in_(fd_) {}
    ~dev_null_stdin() { ::close(fd_); }

private:
    // Must stay declared before in_: members are built in this order, and in_ duplicates fd_ as it
    // is built. On the way out fd_ is closed first, which does not disturb descriptor 0 until in_
    // restores it.
    int fd_;
    stdin_from in_;
};

// The generation the window has last shown, for waiting on a present.
class present_watch {
public:
    // Called from the on_present callback. The lock is dropped before the notify, so a woken
    // waiter does not run straight into a held mutex.
    void seen(std::uint64_t g) {
        {
            std::lock_guard lk(mu_);
            gen_ = g;
            any_ = true;
        }
        cv_.notify_all();
    }
    // Waits for generation g or a later one, since one present may cover several changes and skip
    // the numbers between. Returns false after 30 seconds, which callers turn into a test failure.
    bool wait_for(std::uint64_t g) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, 30s, [&] { return any_ && gen_ >= g; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t gen_ = 0;
    // Tells "generation 0 was presented" from "nothing was presented yet"; without it wait_for(0)
    // would succeed at once on the initial gen_.
    bool any_ = false;
};

// Ends a stuck key read instead of letting the test hang.
class watchdog {
public:
    // The thread starts inside the initialiser and uses mu_, cv_ and done_ straight away. It holds
    // a reference to keys, so the key source must outlive this object.
    explicit watchdog(key_source& keys) : t_([this, &keys] {
        std::unique_lock lk(mu_);
        // The predicate form returns false only when 60 seconds pass with done_ still false. The
        // run is then ended with code 99, and the blocked keys.next() throws run_ended instead of
        // waiting on.
        if (!cv_.wait_for(lk, 60s, [&] { return done_; })) keys.request_end(99, "watchdog");
    }) {}
    // Sets done_ under the lock so that the thread cannot miss it between its check and its wait,
    // then joins, so the thread never touches keys after this scope.
    ~watchdog() {
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        t_.join();
    }
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last so that the mutex, the condition variable and the flag exist before the thread
    // runs.
    std::thread t_;
};

// Blocks until n bytes have come. If the run ends first, it records a failure and returns the
// bytes so far, so the caller's comparison still shows how far the reads got.
bytes read_keys(key_source& keys, std::size_t n) {
    bytes got;
    try {
        while (got.size() < n) got.push_back(keys.next());
    } catch (const run_ended& e) {
        ADD_FAILURE() << "key read ended (" << e.why << ") after " << got.size() << " bytes";
    }
    return got;
}

// One press through xdotool and the bytes it gives.
struct press_case {
    // Goes unquoted into a shell command line, so it has to be a plain xdotool key name or
    // combination such as ctrl+Left.
    const char* x_key;
    // Empty for a press that must give no byte. A key without a character gives two bytes, 0 and
    // then its code.
    bytes want;
};

bytes all_bytes(const std::vector<press_case>& table) {
    bytes b;
    for (const auto& c : table) b.insert(b.end(), c.want.begin(), c.want.end());
    return b;
}

// Types the presses and reads their bytes, a buffer's worth of presses at a
// time so that none is dropped however slowly the reads come. Put a press
// that gives bytes last: stray bytes from one that should give none then
// show before them.
bytes type_and_read(key_source& keys, const std::vector<press_case>& table, int& failed_commands) {
    // Collects across all chunks. Comparing the whole sequence, not each press alone, is what
    // shows a stray or missing byte at its place.
    bytes got;
    failed_commands = 0;
    // Each round types at most window_key_buffer presses, and the last round takes what is left.
    // The reads below empty the buffer before the next round types.
    for (std::size_t at = 0; at < table.size(); at += window_key_buffer) {
        const std::vector<press_case> chunk(table.begin() + std::ptrdiff_t(at),
                                            table.begin() + std::ptrdiff_t(std::min(table.size(), at + window_key_buffer)));
        std::string cmd = "timeout 60 xdotool key --delay 30";
        for (const auto& c : chunk) cmd += std::string(" ") + c.x_key;
        // Adds 1 for a command that fails or times out and carries on, so callers must check that
        // the count is 0. A missing key then shows both here and in the bytes.
        failed_commands += test::run_command(cmd + " 2>/dev/null").status != 0;
        // The number of bytes comes from the table, not from the number of presses: F2 and a need
        // three. Presses that should give nothing add nothing, so their stray bytes would push
        // later ones out of place.
        const bytes b = read_keys(keys, all_bytes(chunk).size());
        got.insert(got.end(), b.begin(), b.end());
    }
    return got;
}

// Shares one framebuffer, one set of window options and one present_watch between a test and its
// window. Tests change opt_ before run_in_window and draw into fb_ inside the body.
class Window : public test::x_test {
protected:
    void SetUp() override {
        test::x_test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked about here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        opt_.scale = 2;
        // Captures this, so the fixture has to outlive the window. The callback may come from
        // another thread than the one waiting, which is why present_watch locks.
        opt_.on_present = [this](std::uint64_t g) { presented_.seen(g); };
    }

    // Opens the display, waits for its first picture and gives it the focus.
    unsigned long open_and_focus(display& d) {
        // Returns 0 when the window did not open or was not found, and callers then leave the body
        // at once. The other checks here only record a failure.
        std::string err;
        if (!d.open(fb_, err)) {
            ADD_FAILURE() << "open failed: " << err;
            return 0;
        }
        // The generation is read after open, so this waits for a picture at least as new as the
        // framebuffer is now, before the window is searched for.
        EXPECT_TRUE(presented_.wait_for(fb_.generation()));
        const unsigned long id = test::find_window();
        EXPECT_NE(id, 0u) << "no window titled pagerid";
        // xdotool key sends to whichever window has the focus, so without this step the presses
        // would not reach the window under test.
        if (id) {
            EXPECT_TRUE(test::focus_window(id));
        }
        return id;
    }

    framebuffer fb_;
    window_options opt_;
    present_watch presented_;
};

TEST_F(Window, KeyPressesArriveAsGetchBytes) {
    const std::vector<press_case> table = {
        {"F2", {0, 0x3C}},
        {"a", {'a'}},  // text input
        {"A", {'A'}},
        {"Return", {13}},
        {"Up", {0, 0x48}},
        {"shift+F1", {0, 0x54}},
        {"ctrl+Left", {0, 0x73}},
        {"alt+x", {0, 0x2D}},  // without its text
        // F12 and Ctrl+Up are enhanced keys getch never sees; F11 switches
        // full screen (on and off again) and is not seen either.
        {"F12", {}},
        {"ctrl+Up", {}},
        {"F11", {}},
        {"F11", {}},
        {"KP_Home", {0, 0x47}},  // NumLock off
        {"Escape", {27}},
        {"Tab", {9}},
        {"BackSpace", {8}},
        {"space", {' '}},
        {"7", {'7'}},  // a digit
        {"KP_Enter", {13}},
        {"Delete", {0, 0x53}},
    };
    // The same bytes written out by hand, without the presses that give none. The check below
    // keeps the table and this list in step, so an edit to one alone is noticed before any key is
    // typed.
    const bytes want = {
        0, 0x3C,     // F2
        'a', 'A',    // text input
        13,          // Return
        0, 0x48,     // Up
        0, 0x54,     // Shift+F1
        0, 0x73,     // Ctrl+Left
        0, 0x2D,     // Alt+X, without its text
        0, 0x47,     // keypad Home (NumLock off)
        27, 9, 8,    // Esc, Tab, Backspace
        ' ', '7',    // space, a digit
        13,          // keypad Enter
        0, 0x53,     // Del
    };
    ASSERT_EQ(all_bytes(table), want);
    bytes got;
    // Starts at -1 so that a body that leaves before typing fails the check for 0.
    int failed_commands = -1;
    const int rc = run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
        watchdog dog(keys);
        if (!open_and_focus(d)) return 1;
        got = type_and_read(keys, table, failed_commands);
        d.close();
        // A value that no early exit uses: getting 5 back shows both that the body ran to its end
        // and that run_in_window hands on its result.
        return 5;
    });
    EXPECT_EQ(rc, 5);
    EXPECT_EQ(failed_commands, 0);
    EXPECT_EQ(got, want);
}

TEST_F(Window, ShowsTheFramebufferScaledWithColourZeroAsTheBackground) {
    if (!test::have_program("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
    test::scoped_tempdir dir;
    const std::string shot = (dir.path() / "shot.ppm").string();

    // Every colour, single pixels at the edges, and a checkerboard that
    // smoothing would smear.
    auto draw = [&] {
        // Sixteen bars of 40 pixels fill the 640 columns: colour 0 covers 0 to 39 and colour 15
        // covers 600 to 639.
        for (int c = 0; c < 16; ++c) {
            fb_.setfillstyle(1, c);
            fb_.bar(c * 40, 0, c * 40 + 39, 239);
        }
        for (int y = 240; y < 300; ++y)
            for (int x = 0; x < 640; ++x) fb_.putpixel(x, y, (x + y) % 2 ? 15 : 0);
        // Three corners get colours of their own, so a picture cut off or shifted by one pixel at
        // an edge gives a mismatch.
        fb_.putpixel(0, 479, 14);
        fb_.putpixel(639, 479, 12);
        fb_.putpixel(639, 0, 10);
    };
    // Compares every window pixel with the framebuffer pixel it scales up.
    auto mismatches = [&](const test::rgb_image& img) {
        // The factor 2 here and in the divisions below is opt_.scale from SetUp. A wrong size
        // gives -1, which keeps it apart from a count of wrong pixels and avoids reading outside
        // the image.
        if (img.w != 2 * screen_w || img.h != 2 * screen_h) return -1;
        int bad = 0;
        // Each framebuffer pixel must fill a 2 x 2 block: window pixels (2, 2) and (3, 3) both
        // divide down to (1, 1). A blended colour differs from the exact value and is counted.
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                bad += img.at(x, y) != fb_.shown_rgb(fb_.getpixel(x / 2, y / 2));
        return bad;
    };
    std::string last_size;
    // Captures up to ten times, 300 ms apart, and stops at the first exact match. A lasting error
    // is still reported, as the count from the last try.
    auto settled = [&](unsigned long id) {
        // The X server may take a moment to take in the last present.
        int bad = -1;
        for (int attempt = 0; attempt < 10 && bad != 0; ++attempt) {
            if (attempt) std::this_thread::sleep_for(300ms);
            const auto img = test::capture_window(id, shot);
            last_size = std::to_string(img.w) + " x " + std::to_string(img.h);
            bad = mismatches(img);
        }
        return bad;
    };

    run_in_window(fb_, opt_, [&](display& d, key_source&) {
        std::string err;
        if (!d.open(fb_, err)) {
            ADD_FAILURE() << err;
            return 1;
        }
        const unsigned long id = test::find_window();
        EXPECT_NE(id, 0u);
        // Only the colour shown for index 0 changes; the pixels stay 0 in the framebuffer. That is
        // why the comparison goes through shown_rgb.
        fb_.setbkcolor(1);
        draw();
        // Only this body draws, so the generation read here belongs to the last pixel drawn, and
        // the wait covers the whole picture.
        EXPECT_TRUE(presented_.wait_for(fb_.generation()));
        // A fixed value is needed here: mismatches takes its expected colours from shown_rgb
        // itself, and would not notice if that function gave the wrong colour.
        EXPECT_EQ(fb_.shown_rgb(0), 0x0000AAu);
        EXPECT_EQ(settled(id), 0) << "pixels differ (-1: wrong size); captured " << last_size;

        // A small change alone (a field's worth, and single pixels on the
        // last row and column) shows, and the rest stays as it was.
        fb_.setfillstyle(1, 13);
        // The bar takes in both its corners, so it is 107 pixels wide and 16 high. Pixels outside
        // it are compared too, which catches a partial update that damages its surroundings.
        fb_.bar(100, 200, 206, 215);
        fb_.putpixel(639, 479, 9);
        fb_.putpixel(320, 479, 11);
        EXPECT_TRUE(presented_.wait_for(fb_.generation()));
        EXPECT_EQ(settled(id), 0) << "after a small change";

        // A new background colour alone repaints colour 0 everywhere.
        fb_.setbkcolor(4);
        // No pixel is written here, so this wait depends on setbkcolor alone leading to a present
        // of the new generation.
        EXPECT_TRUE(presented_.wait_for(fb_.generation()));
        EXPECT_EQ(settled(id), 0) << "after setbkcolor(4)";
        const auto img = test::capture_window(id, shot);
        // A failed capture may hold no pixels, so the size is checked first. Window pixel (10, 10)
        // is framebuffer pixel (5, 5), inside the bar of colour 0, and must now have the red of
        // colour 4.
        if (img.w > 0) {
            EXPECT_EQ(img.at(2 * 5, 2 * 5), 0xAA0000u);
        }
        d.close();
        return 0;
    });
}

// A window made larger, as full screen (F11) makes it: the picture at the
// largest whole scale that fits, centred on black, every pixel a sharp
// square; made smaller than the picture, it shows the picture's middle at
// scale 1. (Xvfb has no window manager to carry out F11 itself.)
TEST_F(Window, AResizedWindowShowsThePictureAtAWholeScaleCentredOnBlack) {
    if (!test::have_program("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
    test::scoped_tempdir dir;
    const std::string shot = (dir.path() / "shot.ppm").string();
    // Wrong pixels against the framebuffer shown at scale k from (left, top),
    // black around it; -1 when the picture is not w x h.
    auto mismatches = [&](const test::rgb_image& img, int w, int h, int k) {
        if (img.w != w || img.h != h) return -1;
        // At 2000 x 1500 and scale 3 the 1920 x 1440 picture starts at (40, 30). At 600 x 400 and
        // scale 1 both are negative, -20 and -40, so the window's first pixel shows framebuffer
        // pixel (20, 40).
        const int left = (w - screen_w * k) / 2, top = (h - screen_h * k) / 2;
        int bad = 0;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                const int fx = x - left, fy = y - top;
                // Has to be settled before dividing by k: integer division rounds towards zero, so
                // -1 / 3 is 0 and a border pixel would pass for column 0.
                const bool inside = fx >= 0 && fy >= 0 && fx < screen_w * k && fy < screen_h * k;
                bad += img.at(x, y) != (inside ? fb_.shown_rgb(fb_.getpixel(fx / k, fy / k)) : 0u);
            }
        return bad;
    };
    std::string seen;
    auto settled = [&](unsigned long id, int w, int h, int k) {
        int bad = -1;
        // Retries as the resize and the repaint come to the window after xdotool has returned; up
        // to 20 captures, 200 ms apart.
        for (int attempt = 0; attempt < 20 && bad != 0; ++attempt) {
            if (attempt) std::this_thread::sleep_for(200ms);
            const auto img = test::capture_window(id, shot);
            bad = mismatches(img, w, h, k);
            seen = std::to_string(img.w) + " x " + std::to_string(img.h);
        }
        return bad;
    };
    run_in_window(fb_, opt_, [&](display& d, key_source&) {
        const unsigned long id = open_and_focus(d);
        if (!id) return 1;
        fb_.setbkcolor(1);
        // The colour changes every three columns and moves on by one with each row, so a wrong
        // offset or scale gives mismatches over much of the picture.
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < screen_w; ++x) fb_.putpixel(x, y, (x / 3 + y) % 16);
        fb_.putpixel(0, 0, 15);
        fb_.putpixel(639, 479, 14);
        EXPECT_TRUE(presented_.wait_for(fb_.generation()));
        // At the screen's corner, so that all of it can be captured.
        EXPECT_EQ(test::run_command("timeout 30 xdotool windowmove " + std::to_string(id) + " 0 0 2>/dev/null").status,
                  0);
        // The scale is the smaller of the two whole quotients, but at least 1. For 1500 x 1100
        // that is 1500 / 640 = 2 and 1100 / 480 = 2; 600 x 400 is smaller than the picture and
        // gets 1; 1280 x 960 fits exactly at 2, with no border.
        const struct {
            int w, h, k;
        } sizes[] = {{2000, 1500, 3}, {1500, 1100, 2}, {600, 400, 1}, {1280, 960, 2}};
        for (const auto& z : sizes) {
            const std::string size = std::to_string(z.w) + " " + std::to_string(z.h);
            EXPECT_EQ(test::run_command("timeout 30 xdotool windowsize --sync " + std::to_string(id) + " " + size +
                                        " 2>/dev/null")
                          .status,
                      0);
            EXPECT_EQ(settled(id, z.w, z.h, z.k), 0) << size << " (-1: another size); captured " << seen;
        }
        d.close();
        return 0;
    });
}

TEST_F(Window, ScaleZeroTakesTheLargestScaleThatFits) {
    opt_.scale = 0;  // the server's screen is 2000 x 1500: 3 fits, 4 does not
    std::string geometry;
    run_in_window(fb_, opt_, [&](display& d, key_source&) {
        std::string err;
        if (!d.open(fb_, err)) {
            ADD_FAILURE() << err;
            return 1;
        }
        const unsigned long id = test::find_window();
        // With --shell the geometry comes as NAME=value lines, which the checks after the run
        // search as text.
        geometry = test::run_command("xdotool getwindowgeometry --shell " + std::to_string(id)).out;
        d.close();
        return 0;
    });
    // Three times 640 and three times 480. The newline is part of the search, so a longer number
    // that starts with the same digits does not match.
    EXPECT_NE(geometry.find("WIDTH=1920\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=1440\n"), std::string::npos) << geometry;
}

TEST_F(Window, ClosingTheWindowEndsTheRunAtTheNextKeyRead) {
    int code = -1;
    std::string why;
    int reads_after = 0;
    run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
        watchdog dog(keys);
        const unsigned long id = open_and_focus(d);
        if (!id) return 1;
        // Asks the window to close, as a window manager would, and does not destroy it. The run
        // must therefore end through the key read, with exit code 0.
        EXPECT_TRUE(test::send_close_request(id));
        try {
            keys.next();
        } catch (const run_ended& e) {
            code = e.exit_code;
            why = e.why;
        }
        // The run stays ended however often the system asks.
        try {
            // Counts only a second run_ended with code 0. A read that returns a byte leaves
            // reads_after at 0 and fails the test.
            keys.next();
        } catch (const run_ended& e) {
            reads_after += e.exit_code == 0;
        }
        d.close();
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(why, "window closed");
    EXPECT_EQ(reads_after, 1);
}

TEST_F(Window, RequestEndWakesAReadWaitingForTheWindow) {
    int code = -1;
    run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
        if (!open_and_focus(d)) return 1;
        // The 200 ms give the body time to be blocked in keys.next(), so that the request has to
        // wake a waiting read.
        std::thread signal_thread([&] {
            std::this_thread::sleep_for(200ms);
            keys.request_end(143, "terminated");
        });
        try {
            keys.next();
        } catch (const run_ended& e) {
            code = e.exit_code;
        }
        // The thread uses keys by reference and must be finished before the body returns;
        // destroying a thread that can still be joined would also end the process.
        signal_thread.join();
        d.close();
        return 0;
    });
    EXPECT_EQ(code, 143);
}

TEST_F(Window, AfterCloseTheWindowIsGoneAndKeysComeFromTheTerminal) {
    // Put in place before the run, so the read after close finds end of file on standard input and
    // not the terminal the tests were started from.
    dev_null_stdin no_terminal;
    bytes got;
    int windows_after_close = -1, status_after_reopen = -1;
    run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
        if (!open_and_focus(d)) return 1;
        d.close();
        // The exit status is the answer: 1 means the search matched no window, and 0 would mean it
        // is still there. The initial -1 marks a body that never got this far.
        windows_after_close =
            test::run_command("xdotool search --name '^pagerid$' 2>/dev/null").status;
        got.push_back(keys.next());  // no terminal: Enter at once
        // The screen can be opened again.
        std::string err;
        EXPECT_TRUE(d.open(fb_, err)) << err;
        status_after_reopen = test::find_window() != 0 ? 0 : 1;
        d.close();
        return 0;
    });
    EXPECT_EQ(windows_after_close, 1) << "xdotool still finds the window";
    EXPECT_EQ(got, bytes{13});
    EXPECT_EQ(status_after_reopen, 0);
}

TEST_F(Window, CtrlAltAndShiftCombinationsGiveTheDosBytes) {
    // Ctrl with a letter or bracket keeps the low five bits of its code: a is 0x61 and gives 0x01,
    // [ is 0x5B and gives 0x1B. The presses without bytes stand before F2 and z, so anything stray
    // from them turns up ahead of 0, 0x3C.
    const std::vector<press_case> table = {
        {"ctrl+a", {0x01}},
        {"ctrl+z", {0x1A}},
        {"ctrl+h", {0x08}},
        {"ctrl+i", {0x09}},
        {"ctrl+m", {0x0D}},
        {"ctrl+shift+c", {0x03}},
        {"ctrl+bracketleft", {0x1B}},
        {"ctrl+backslash", {0x1C}},
        {"ctrl+bracketright", {0x1D}},
        {"ctrl+6", {0x1E}},
        {"ctrl+minus", {0x1F}},
        {"ctrl+Return", {0x0A}},
        {"ctrl+KP_Enter", {0x0A}},
        {"ctrl+BackSpace", {0x7F}},
        {"shift+Tab", {0, 0x0F}},
        {"alt+equal", {0, 0x83}},
        {"alt+minus", {0, 0x82}},
        {"Alt_R+x", {0, 0x2D}},  // right Alt where it is a plain Alt
        {"ctrl+alt+a", {}},      // and three enhanced keys
        {"ctrl+Tab", {}},
        {"alt+Return", {}},
        {"F2", {0, 0x3C}},
        {"z", {'z'}},
    };
    bytes got;
    int failed_commands = -1;
    run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
        watchdog dog(keys);
        if (!open_and_focus(d)) return 1;
        got = type_and_read(keys, table, failed_commands);
        d.close();
        return 0;
    });
    EXPECT_EQ(failed_commands, 0);
    EXPECT_EQ(got, all_bytes(table));
}

TEST_F(Window, AltGrTypesItsCharacterOnALayoutThatHasIt) {
    if (!test::have_program("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
    // The layout must be in force before the window gets its keys; on any other layout the
    // combinations below would give other characters.
    ASSERT_EQ(test::run_command("setxkbmap de 2>&1").status, 0);
    // Where the layout has no character for the key, AltGr counts as Alt: with F2 it gives 0,
    // 0x69. The euro sign has a character but no Latin-1 byte, so it gives nothing at all.
    const std::vector<press_case> table = {
        {"ISO_Level3_Shift+q", {'@'}},
        {"ISO_Level3_Shift+7", {'{'}},
        {"ISO_Level3_Shift+2", {0xB2}},  // superscript two, Latin-1
        {"ISO_Level3_Shift+m", {0xB5}},  // micro sign
        {"ISO_Level3_Shift+e", {}},      // the euro sign: no byte for it
        {"ISO_Level3_Shift+F2", {0, 0x69}},
        {"a", {'a'}},
    };
    bytes got;
    int failed_commands = -1;
    run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
        watchdog dog(keys);
        if (!open_and_focus(d)) return 1;
        got = type_and_read(keys, table, failed_commands);
        d.close();
        return 0;
    });
    EXPECT_EQ(failed_commands, 0);
    EXPECT_EQ(got, all_bytes(table));
}

TEST_F(Window, AKeyTypedIntoAFullBufferIsDroppedWithTheBell) {
    // SDL picks its audio driver when sound is started, so this has to be set before the run. The
    // dummy driver lets the bell ring without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::mutex mu;
    std::condition_variable rung;
    int bells = 0;
    // May run on another thread than the body, so the count is guarded by mu. The body waits on
    // rung for it to reach five.
    opt_.on_bell = [&] {
        {
            std::lock_guard lk(mu);
            ++bells;
        }
        rung.notify_all();
    };
    bytes got, after;
    int bells_at_end = -1;
    run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
        watchdog dog(keys);
        if (!open_and_focus(d)) return 1;
        // The system is busy: 14 letters and F2 fill the buffer, F3 and four
        // letters more find it full.
        EXPECT_EQ(test::run_command("timeout 60 xdotool key --delay 20 a b c d e f g h i j k l m n F2 "
                                    "F3 o p q r 2>/dev/null")
                      .status,
                  0);
        {
            std::unique_lock lk(mu);
            // xdotool returning does not mean that the window has handled the presses. Reading
            // before the fifth bell could make room and let F3 or a later letter into the buffer.
            EXPECT_TRUE(rung.wait_for(lk, 30s, [&] { return bells >= 5; })) << bells << " bells";
        }
        // The 14 letters and the two bytes of F2 make 16. Asking for more would block, as the five
        // later presses left nothing behind.
        got = read_keys(keys, 16);
        // Room again.
        EXPECT_EQ(test::run_command("timeout 30 xdotool key z 2>/dev/null").status, 0);
        // The next byte has to be z: had any of F3, o, p, q or r been kept, its byte would come
        // first.
        after = read_keys(keys, 1);
        {
            std::lock_guard lk(mu);
            bells_at_end = bells;
        }
        d.close();
        return 0;
    });
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(got, (bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 0, 0x3C}));
    EXPECT_EQ(after, bytes{'z'}) << "a key typed into the full buffer reached the system";
    // The wait above accepts five or more; this check also fails on a bell too many, such as one
    // for z.
    EXPECT_EQ(bells_at_end, 5);
}

TEST_F(Window, IsNamedByItsTitleInUtf8) {
    // An empty title stands for the default name. The dash in the long one lies outside Latin-1,
    // so it only survives if the title is handled as UTF-8.
    const struct {
        std::string asked, shown;
    } cases[] = {
        {"", "pagerid"},
        {"pagerid \u2014 simulated writer (pager.bin) \u2014 /home/u/pagerid",
         "pagerid \u2014 simulated writer (pager.bin) \u2014 /home/u/pagerid"},
    };
    for (const auto& c : cases) {
        opt_.title = c.asked;
        // Fresh for each case, so a case whose window fails to open cannot pass on the names of
        // the one before.
        std::string net_wm_name, wm_name;
        run_in_window(fb_, opt_, [&](display& d, key_source&) {
            std::string err;
            if (!d.open(fb_, err)) {
                ADD_FAILURE() << err;
                return 1;
            }
            const unsigned long id = test::find_window();
            EXPECT_NE(id, 0u) << "no window with a title starting with pagerid";
            if (id) {
                // Both properties are read, because window managers and tools differ in which one
                // they show: _NET_WM_NAME is the UTF-8 title, WM_NAME the older one.
                net_wm_name = test::window_text_property(id, "_NET_WM_NAME");
                wm_name = test::window_text_property(id, "WM_NAME");
            }
            d.close();
            return 0;
        });
        EXPECT_EQ(net_wm_name, c.shown) << "asked for '" << c.asked << "'";
        EXPECT_EQ(wm_name, c.shown) << "asked for '" << c.asked << "'";
    }
}

TEST_F(Window, TakesANewTitleWhileItIsOpen) {
    opt_.title = "pagerid \u2014 simulated writer";
    std::string changed, back;
    run_in_window(fb_, opt_, [&](display& d, key_source&) {
        std::string err;
        if (!d.open(fb_, err)) {
            ADD_FAILURE() << err;
            return 1;
        }
        const unsigned long id = test::find_window();
        EXPECT_NE(id, 0u);
        // The title is changed on the window's thread: wait until it shows.
        auto shown = [&](const std::string& want) {
            std::string now;
            for (int i = 0; i < 200 && id; ++i) {
                now = test::window_text_property(id, "_NET_WM_NAME");
                if (now == want && test::window_text_property(id, "WM_NAME") == want) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return now;
        };
        d.set_title("pagerid \u2014 JOURNAL NOT WRITTEN: j.csv");
        changed = shown("pagerid \u2014 JOURNAL NOT WRITTEN: j.csv");
        // Going back to the first title shows that a change can be made more than once while the
        // window is open.
        d.set_title(opt_.title);
        back = shown(opt_.title);
        d.close();
        return 0;
    });
    EXPECT_EQ(changed, "pagerid \u2014 JOURNAL NOT WRITTEN: j.csv");
    EXPECT_EQ(back, opt_.title);
}

TEST_F(Window, CarriesItsIconInTheScreensColours) {
    std::vector<unsigned long> icon;
    run_in_window(fb_, opt_, [&](display& d, key_source&) {
        std::string err;
        if (!d.open(fb_, err)) {
            ADD_FAILURE() << err;
            return 1;
        }
        const unsigned long id = test::find_window();
        EXPECT_NE(id, 0u);
        // Read while the window exists and examined after the run. The property is a flat list:
        // width, height, then one ARGB value for each pixel, row by row.
        if (id) icon = test::window_cardinals(id, "_NET_WM_ICON");
        d.close();
        return 0;
    });
    const std::size_t n = std::size_t(icon_size) * icon_size;
    // Fatal, because the loop below indexes up to 2 + n - 1 and would run past the end of a
    // shorter list.
    ASSERT_EQ(icon.size(), 2 + n) << "no icon of " << icon_size << " x " << icon_size;
    EXPECT_EQ(icon[0], unsigned(icon_size));
    EXPECT_EQ(icon[1], unsigned(icon_size));
    const auto drawn = icon_pixels();
    std::set<unsigned long> colours;
    std::size_t clear = 0, not_in_palette = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned long px = icon[2 + i];
        EXPECT_EQ(px, drawn[i]) << "pixel " << i % icon_size << ", " << i / icon_size;
        // The top byte is the opacity. A fully clear pixel has no visible colour, so it is counted
        // and left out of the palette check.
        if ((px >> 24) == 0) {
            ++clear;
            continue;
        }
        colours.insert(px & 0xFFFFFF);
        // A pixel passes only if it is fully opaque and its lower 24 bits are in the palette:
        // 0xFFAA0000 is looked up as 0xAA0000, while 0x80AA0000 fails without a lookup. Half-clear
        // edges from smoothing would be caught this way.
        bool found = (px >> 24) == 0xFF;
        if (found) {
            found = false;
            for (std::uint32_t c : vga_palette) found = found || (px & 0xFFFFFF) == c;
        }
        not_in_palette += !found;
    }
    EXPECT_EQ(not_in_palette, 0u) << "pixels that are neither clear nor one of the 16 colours";
    EXPECT_GT(clear, 0u) << "no clear border around the pager";
    // Together with the check above, this rules out an icon that is all clear, which would
    // otherwise pass the palette check with nothing to look at.
    EXPECT_LT(clear, n);
    EXPECT_GE(colours.size(), 4u);
}

// A lost display leaves SDL's video holding a dead connection for the rest
// of the process, so these run in a child process of their own.
TEST_F(Window, LosingTheDisplayEndsTheNextKeyReadWithOne) {
    // In this style the child starts the test program anew and runs this test from its beginning,
    // with its own X server and window, rather than forking a process that may already have
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int rc = run_in_window(fb_, opt_, [&](display& d, key_source& keys) {
                watchdog dog(keys);
                if (!open_and_focus(d)) return 2;
                // The server goes without a word to the window, so the loss has to be noticed from
                // the broken connection and passed on to the key read.
                server_->kill_now();
                int got = 3;
                try {
                    keys.next();
                } catch (const run_ended& e) {
                    // Turns each outcome into an exit code of its own: 11 is the right reason with
                    // code 1, 4 another reason, 3 a read that returned a byte, and 2 a window that
                    // never opened.
                    got = std::string(e.why) == "display lost" ? 10 + e.exit_code : 4;
                }
                d.close();
                return got;
            });
            std::exit(rc);
        },
        ::testing::ExitedWithCode(11), "connection to the display was lost");
}

TEST_F(Window, LosingTheDisplayAsTheWindowClosesLeavesTheRunItsResult) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int rc = run_in_window(fb_, opt_, [&](display& d, key_source&) {
                if (!open_and_focus(d)) return 2;
                server_->kill_now();
                // Nothing reads a key between the loss and this call, so the loss is met during
                // closing. It must not replace the body's result, 7, with an exit of its own.
                d.close();  // SDL closing its connections to a dead server
                return 7;
            });
            std::exit(rc);
        },
        ::testing::ExitedWithCode(7), "");
}

// ---- without an X server ----

TEST(WindowWithoutDisplay, OpenFailsWithSdlsReasonAndKeysComeFromTheTerminal) {
    dev_null_stdin no_terminal;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Naming the driver keeps SDL from falling back to another one that needs no display, with
    // which open could succeed.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    framebuffer fb;
    // Starts as true so that only a real false from open passes the check.
    bool opened = true;
    std::string err;
    bytes got;
    const int rc = run_in_window(fb, {}, [&](display& d, key_source& keys) {
        opened = d.open(fb, err);
        // Two reads, because end of file on standard input must give Enter every time and not end
        // the run after the first.
        got.push_back(keys.next());
        got.push_back(keys.next());
        return 3;
    });
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(rc, 3);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(got, (bytes{13, 13}));
}

TEST(WindowWithoutDisplay, ExceptionsFromTheBodyReachTheCaller) {
    framebuffer fb;
    // The return type is spelled out because the body only throws; left to deduction it would be
    // void, not the int a body returns.
    EXPECT_THROW(run_in_window(fb, {}, [](display&, key_source&) -> int {
                     throw std::runtime_error("boom");
                 }),
                 std::runtime_error);
    EXPECT_THROW(run_in_window(fb, {}, [](display&, key_source&) -> int {
                     // The type that key reads throw to end a run gets a check of its own: it must
                     // come out of run_in_window as it is, not be turned into an exit code.
                     throw run_ended{3, "end of keys"};
                 }),
                 run_ended);
}

// A window SDL shows without X11 (its offscreen driver, asked for by name)
// waits in SDL's own way: it must still wake for the system's work.
TEST(WindowWithoutX11, PresentsWhatIsDrawnAndEnds) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    framebuffer fb;
    present_watch presented;
    window_options opt;
    opt.scale = 1;
    opt.on_present = [&](std::uint64_t g) { presented.seen(g); };
    bool opened = false, shown = false;
    std::string err;
    const int rc = run_in_window(fb, opt, [&](display& d, key_source& keys) {
        opened = d.open(fb, err);
        if (!opened) return 1;
        // The first picture has to be out before anything is drawn, so that the later wait can
        // only be met by a present of the new drawing.
        EXPECT_TRUE(presented.wait_for(fb.generation()));
        fb.setfillstyle(1, 4);
        fb.bar(10, 10, 100, 100);  // from the system's thread, while the window waits
        shown = presented.wait_for(fb.generation());
        // No delay here: the request may come before the read begins or during it, and the read
        // has to end either way.
        std::thread signal_thread([&] { keys.request_end(143, "terminated"); });
        int code = -1;
        try {
            keys.next();
        } catch (const run_ended& e) {
            code = e.exit_code;
        }
        signal_thread.join();
        d.close();
        // Handed out through rc, which is therefore 143 only if the read ended by this request; a
        // read that returned a byte gives -1.
        return code;
    });
    unsetenv("SDL_VIDEODRIVER");
    // Skips only when the error names the offscreen driver, as it does where SDL lacks it. Any
    // other failure to open falls through to the assertion.
    if (!opened && err.find("offscreen") != std::string::npos) GTEST_SKIP() << err;
    ASSERT_TRUE(opened) << err;
    EXPECT_TRUE(shown) << "the drawing was never presented";
    EXPECT_EQ(rc, 143);
}

// A pseudo-terminal standing in for the user's terminal.
class pty {
public:
    // The slave can only be opened after grantpt and unlockpt. A failure on the way leaves slave_
    // at -1, which ok() reports. O_NOCTTY keeps the terminal from becoming the controlling
    // terminal of the test process.
    pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~pty() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    pty(const pty&) = delete;
    pty& operator=(const pty&) = delete;

    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    // The mode belongs to the terminal, not to the descriptor, so changes made through standard
    // input are seen here as well.
    termios mode() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    // Waits until a reader has put the terminal in raw mode.
    bool wait_raw() const {
        // Line mode being off is taken as the sign that a read is under way. Gives up after 3000
        // tries of 10 ms, about 30 seconds.
        for (int i = 0; i < 3000; ++i) {
            if ((mode().c_lflag & ICANON) == 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // What is written to the master arrives at the slave as if typed, so it passes through the
    // terminal's input settings in force at that moment.
    void type(char c) const { [[maybe_unused]] auto n = write(master_, &c, 1); }
    // Whatever the terminal echoed back.
    std::string echoed() const {
        std::string s;
        char buf[64];
        int fl = fcntl(master_, F_GETFL);
        // With nothing echoed a blocking read would hang, so the master is made non-blocking for
        // the loop and given its old flags back afterwards.
        fcntl(master_, F_SETFL, fl | O_NONBLOCK);
        ssize_t n;
        while ((n = read(master_, buf, sizeof buf)) > 0) s.append(buf, std::size_t(n));
        fcntl(master_, F_SETFL, fl);
        return s;
    }

private:
    int master_ = -1, slave_ = -1;
};

TEST(WindowWithoutDisplay, TerminalKeysAreReadRawWithoutEchoAndTheModeComesBack) {
    pty term;
    ASSERT_TRUE(term.ok());
    const termios before = term.mode();
    // Unless line mode and the translation of carriage returns are on to begin with, the test
    // could pass with a reader that never changes the mode.
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_NE(before.c_iflag & ICRNL, 0u);
    stdin_from in(term.slave());
    framebuffer fb;
    bytes got;
    std::atomic<std::size_t> reads{0};
    // Plays the user: each key waits until the one before has been read and the terminal is raw.
    // Typed too early, the carriage return would be turned into 10 and echoed.
    std::thread user([&] {
        std::size_t n = 0;
        for (char c : {'\r', 'x'}) {
            while (reads.load() < n) std::this_thread::sleep_for(5ms);
            if (!term.wait_raw()) return;
            term.type(c);
            ++n;
        }
    });
    run_in_window(fb, {}, [&](display&, key_source& keys) {
        for (int i = 0; i < 2; ++i) {
            got.push_back(keys.next());
            // Raised only after the byte is stored; this is what lets the other thread type the
            // next key.
            ++reads;
        }
        return 0;
    });
    user.join();
    EXPECT_EQ(got, (bytes{13, 'x'}));  // Enter as a carriage return, as DOS gives it
    EXPECT_EQ(term.echoed(), "");
    // Taken after the run, when the mode must be back. Both the local and the input flags are
    // compared, since raw reading touches both.
    const termios after = term.mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(WindowWithoutDisplay, RequestEndWakesATerminalRead) {
    pty term;
    ASSERT_TRUE(term.ok());
    const termios before = term.mode();
    stdin_from in(term.slave());
    framebuffer fb;
    int code = -1;
    run_in_window(fb, {}, [&](display&, key_source& keys) {
        std::thread signal_thread([&] {
            // Raw mode shows that the read has begun, so the request meets a waiting read. The
            // other branch ends the read too, with code 1, so a reader that never starts fails the
            // test and does not hang it.
            if (term.wait_raw()) keys.request_end(130, "interrupted");
            else keys.request_end(1, "the read never started");
        });
        try {
            keys.next();
        } catch (const run_ended& e) {
            code = e.exit_code;
        }
        signal_thread.join();
        return 0;
    });
    EXPECT_EQ(code, 130);
    EXPECT_EQ(term.mode().c_lflag, before.c_lflag);
}

// ---- the bell ----

bool sdl_has_audio_driver(const char* name) {
    // Asks which drivers SDL was built with. The list is available without starting SDL's audio.
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        if (std::string(SDL_GetAudioDriver(i)) == name) return true;
    return false;
}

TEST(WindowBell, IsAShortSquareWaveNear900Hz) {
    if (!sdl_has_audio_driver("disk")) GTEST_SKIP() << "SDL has no disk audio driver";
    test::scoped_tempdir dir;
    const auto raw = dir.path() / "bell.raw";
    // The disk driver writes the samples to a file instead of playing them. Both variables must be
    // set before the run starts the sound.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    framebuffer fb;
    run_in_window(fb, {}, [](display& d, key_source&) {
        // The body returns right after asking for the bell, so the length check below also shows
        // that the tone is played out before run_in_window returns.
        d.bell();
        return 0;
    });
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    // The device was asked for signed 16-bit mono at 44100 Hz, which the disk
    // driver takes as it is.
    const auto data = test::read_file(raw);
    ASSERT_GT(data.size(), 2u);
    std::vector<int> s;
    // Joins two bytes, low one first, into a signed sample: 0x34, 0x12 become 0x1234. The cast
    // restores the sign, and an odd byte at the end is left out.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        s.push_back(static_cast<std::int16_t>(data[i] | data[i + 1] << 8));
    std::size_t first = 0, last = 0, loud = 0, flips = 0;
    int prev = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0) continue;
        // Tests the count before raising it, so first is set once, at the first sample that is not
        // zero. Silence before and after the tone stays out of the measurement.
        if (!loud++) first = i;
        last = i;
        // Counts changes of sign between neighbouring loud samples. The first one has no
        // neighbour, as prev is still 0, and is passed over.
        if (prev && (prev > 0) != (s[i] > 0)) ++flips;
        prev = s[i];
    }
    const double seconds = double(last - first + 1) / 44100.0;
    ASSERT_GT(loud, 0u) << "silence";
    EXPECT_GT(seconds, 0.25);
    EXPECT_LT(seconds, 0.45);
    // A full wave changes sign twice, so half the flips are the waves: 630 flips in 0.35 seconds
    // are 315 waves, or 900 Hz.
    const double hz = double(flips) / 2.0 / seconds;
    EXPECT_GT(hz, 850.0);
    EXPECT_LT(hz, 950.0);
    // A square wave has no zero samples of its own, so any zero between the first and last loud
    // one makes loud smaller than the span.
    EXPECT_EQ(loud, last - first + 1) << "gaps in the tone";
}

TEST(WindowBell, WithoutASoundSystemItIsSilentAndTheRunGoesOn) {
    // No such driver exists, so starting the sound fails whatever the machine has.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    framebuffer fb;
    const int rc = run_in_window(fb, {}, [](display& d, key_source&) {
        d.bell();
        // A second bell after the first has failed must return quietly too; the 4 coming back
        // shows that the body got past both.
        d.bell();
        return 4;
    });
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(rc, 4);
}

}  // namespace

