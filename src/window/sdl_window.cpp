#include "window/sdl_window.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screen/framebuffer.hpp"
#include "window/sdl_bell.hpp"
#include "window/sdl_icon.hpp"
#include "window/sdl_keys.hpp"
#include "window/sdl_x11.hpp"

namespace pagerid {

namespace {

using steady = std::chrono::steady_clock;

constexpr auto frame_interval = std::chrono::microseconds(1'000'000 / 60);

int ms_until(steady::time_point t, steady::time_point now) {
    if (t <= now) return 0;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - now).count();
    return static_cast<int>((us + 999) / 1000);
}

// One byte from the terminal, raw, for key reads while no window is open.
// Gives nothing when wake_fd becomes readable first.
std::optional<std::uint8_t> read_terminal_byte(int wake_fd) {
    if (!isatty(STDIN_FILENO)) return std::uint8_t{13};  // nobody to ask: never hang
    termios saved{};
    const bool have_attr = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (have_attr) {
        termios raw = saved;
        // ISIG stays on so that Ctrl+C still reaches the launcher's signal thread.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR);  // Enter gives 13 as on DOS
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::optional<std::uint8_t> got;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            got = 13;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents != 0) {
            unsigned char c = 0;
            const ssize_t r = read(STDIN_FILENO, &c, 1);
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            got = r == 1 ? c : std::uint8_t{13};
            break;
        }
    }
    if (have_attr) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return got;
}

// Everything of one run in a window. SDL is only touched on the main thread;
// the system's thread hands it work through a small task queue. On X11 the
// main thread waits on the connection's socket and a pipe of its own, so
// that no other thread ever talks to the X server (SDL's wake-up for its own
// wait would, and a dead server would end the process right there).
class window_session final : public display, public key_source {
public:
    window_session(framebuffer& fb, const window_options& opt) : fb_(fb), opt_(opt) {
        if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
        if (pipe2(loop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) loop_pipe_[0] = loop_pipe_[1] = -1;
        // The launcher deals with SIGINT and SIGTERM itself.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_EVENTS) == 0) {
            const Uint32 first = SDL_RegisterEvents(1);
            if (first != static_cast<Uint32>(-1)) {
                wake_event_ = first;
                sdl_ok_ = true;
            } else {
                init_error_ = "no SDL user events left";
            }
        } else {
            init_error_ = SDL_GetError();
        }
        fb_.on_change([this] { framebuffer_changed(); });
    }

    ~window_session() override {
        // The system's thread has ended: nothing draws any more.
        fb_.on_change(nullptr);
        destroy_window();
        bell_.close();
        // After a lost display (in this run or an earlier one of the
        // process) SDL's video holds a dead connection that cannot be
        // closed; the process is about to end anyway.
        if (!video_abandoned_ && !x11_watch::lost_before()) SDL_Quit();
        for (int fd : wake_pipe_)
            if (fd >= 0) ::close(fd);
        for (int fd : loop_pipe_)
            if (fd >= 0) ::close(fd);
    }

    window_session(const window_session&) = delete;
    window_session& operator=(const window_session&) = delete;

    // display (called on the system's thread)
    bool open(framebuffer&, std::string& error) override {
        std::string err;
        const bool ok = call([&] { return open_window(err); });
        if (!ok) error = err;
        return ok;
    }
    void close() override {
        call([&] {
            destroy_window();
            return true;
        });
    }
    void bell() override {
        post([this] { ring(); });
    }
    void set_title(const std::string& t) override {
        post([this, t] {
            title_ = t;
            if (!win_) return;
            SDL_SetWindowTitle(win_, t.c_str());
            x11_set_title(win_, t);
        });
    }

    // key_source
    std::uint8_t next() override {
        std::unique_lock lk(kmu_);
        for (;;) {
            if (end_code_ >= 0) throw run_ended{end_code_, end_why_};
            if (window_end_why_) throw run_ended{window_end_code_, window_end_why_};
            if (scan_next_) {
                const std::uint8_t b = *scan_next_;
                scan_next_.reset();
                return b;
            }
            if (!window_keys_) break;
            if (!keyq_.empty()) {
                // The key leaves the buffer whole; getch keeps its scan code
                // for the next read.
                const dos_key k = std::move(keyq_.front());
                keyq_.pop_front();
                if (k.size() > 1) scan_next_ = k[1];
                return k[0];
            }
            kcv_.wait(lk);
        }
        lk.unlock();
        for (;;) {
            if (auto b = read_terminal_byte(wake_pipe_[0])) return *b;
            lk.lock();
            if (end_code_ >= 0) throw run_ended{end_code_, end_why_};
            lk.unlock();
        }
    }

    void request_end(int exit_code, const char* why) override {
        {
            std::lock_guard lk(kmu_);
            end_code_ = exit_code;
            end_why_ = why;
        }
        kcv_.notify_all();
        if (wake_pipe_[1] >= 0) {
            const char x = 1;
            [[maybe_unused]] ssize_t w = write(wake_pipe_[1], &x, 1);  // full pipe: already awake
        }
    }

    // Called on the system's thread when the body has returned.
    void finish() {
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        wake_main();
    }

    // The main thread's loop: tasks, SDL events and presents until the body ends.
    void run_loop() {
        for (;;) {
            run_tasks();
            {
                std::lock_guard lk(mu_);
                if (done_ && tasks_.empty()) return;
            }
            if (win_) {
                if (redraw_pending_.load()) dirty_ = true;
                maybe_present();
                if (!check_lost()) {
                    pump_events();
                    check_lost();
                }
            }
            bell_.service(steady::now());
            wait_for_work();
        }
    }

private:
    template <class F>
    auto call(F fn) -> decltype(fn()) {
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard lk(mu_);
            tasks_.push_back(std::move(task));
        }
        wake_main();
    }

    // Any thread. At most one byte waits in the pipe; the task queue and
    // redraw_pending_ say what there is to do.
    void wake_main() {
        if (loop_woken_.exchange(true)) return;
        if (loop_pipe_[1] >= 0) {
            const char x = 1;
            [[maybe_unused]] ssize_t w = write(loop_pipe_[1], &x, 1);
        }
        if (sdl_waiting_.load()) push_wake_event();
    }

    void push_wake_event() {
        SDL_Event e{};
        e.type = wake_event_;
        SDL_PushEvent(&e);
    }

    void run_tasks() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lk(mu_);
            now.swap(tasks_);
        }
        for (auto& t : now) t();
    }

    // On every framebuffer change, from the drawing thread: one wake-up until
    // the present that follows takes the change in.
    void framebuffer_changed() {
        if (presenting_.load(std::memory_order_acquire) && !redraw_pending_.exchange(true)) wake_main();
    }

    // ---- main thread from here on ----

    void wait_for_work() {
        const auto now = steady::now();
        int timeout = -1;
        if (win_ && dirty_) timeout = ms_until(last_present_ + frame_interval, now);
        if (const auto d = bell_.deadline()) {
            const int a = ms_until(*d, now);
            timeout = timeout < 0 ? a : std::min(timeout, a);
        }
        if (loop_pipe_[0] < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);  // no pipe: look often
        if (win_ && !x_) {
            // A window SDL shows some other way than X11: SDL's own wait,
            // woken by an SDL event.
            sdl_waiting_.store(true);
            if (!loop_woken_.load()) {
                SDL_Event e;
                if (timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout)) handle(e);
            }
            sdl_waiting_.store(false);
        } else {
            pollfd fds[2] = {{loop_pipe_[0], POLLIN, 0}, {x_ ? x_->fd() : -1, POLLIN, 0}};
            poll(fds, 2, timeout);  // EINTR is just another wake-up
        }
        if (loop_pipe_[0] >= 0) {
            char buf[16];
            while (read(loop_pipe_[0], buf, sizeof buf) > 0) {
            }
        }
        loop_woken_.store(false);
    }

    bool open_window(std::string& error) {
        if (win_) return true;
        if (!sdl_ok_) {
            error = init_error_;
            return false;
        }
        if (video_abandoned_ || x11_watch::lost_before()) {
            error = "the connection to the display was lost";
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        video_up_ = true;
        // With no display to show on, SDL falls back to drivers that draw
        // nowhere; a window there would wait for keys nobody can press.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
            !(asked && SDL_strcasecmp(asked, driver) == 0)) {
            error = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                    "run from a desktop session, or use --video=headless";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_up_ = false;
            return false;
        }
        const int scale = opt_.scale > 0 ? opt_.scale : fitting_scale();
        const std::string title = !title_.empty() ? title_ : opt_.title.empty() ? "pagerid" : opt_.title;
        // The picture is 640 x 480 in 16 colours, scaled by whole pixels: it
        // is drawn straight into the window's own pixels (on X11 a shared
        // memory image), so no GPU driver and none of its threads are loaded;
        // SDL would otherwise back those pixels with a GL texture, bringing in
        // Mesa (and LLVM) for nothing. A video driver without pixels of its
        // own (Wayland) gets them from SDL through a renderer of its choice.
        if (driver && (SDL_strcmp(driver, "x11") == 0 || SDL_strcmp(driver, "offscreen") == 0))
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        win_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                screen_w * scale, screen_h * scale, SDL_WINDOW_RESIZABLE);
        SDL_Surface* surface = nullptr;
        if (win_) {
            x_ = x11_watch::attach(win_);
            surface = SDL_GetWindowSurface(win_);
        }
        if (surface) {
            x11_set_title(win_, title);
            set_window_icon(win_);
        }
        if (check_lost()) {
            error = "the connection to the display was lost";
            return false;
        }
        if (!surface) {
            error = SDL_GetError();
            destroy_window();
            return false;
        }
        SDL_StartTextInput();
        {
            std::lock_guard lk(kmu_);
            window_keys_ = true;
            keyq_.clear();
            scan_next_.reset();
        }
        keyboard_ = sdl_keyboard{};
        redraw_pending_.store(false);
        presenting_.store(true, std::memory_order_release);
        force_ = true;
        present(steady::now());
        if (check_lost()) {
            error = "the connection to the display was lost";
            return false;
        }
        return true;
    }

    void destroy_window() {
        presenting_.store(false, std::memory_order_release);
        {
            std::lock_guard lk(kmu_);
            window_keys_ = false;
            keyq_.clear();
            scan_next_.reset();
        }
        if (win_) SDL_DestroyWindow(win_);
        win_ = nullptr;
        fullscreen_ = false;
        dirty_ = false;
        // A dead server found out while the window went, or by asking it:
        // SDL's video keeps the connection, as after any loss.
        if (x_ && !x_->still_there()) {
            check_lost();
            return;
        }
        if (video_up_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_up_ = false;
            // Our wake-ups are only hints (the task queue is the truth).
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
        // Xlib's handlers back only now: SDL's close talks to the server.
        if (x_) x_->connection_closed();
        x_.reset();
    }

    // After any SDL call that may talk to the X server: when the connection
    // is gone, the window is given up without another SDL video call (each
    // would only fail), and the run ends at the next key read.
    bool check_lost() {
        if (!x_ || !x_->lost()) return false;
        std::fputs("pagerid: the connection to the display was lost; the operation under way "
                   "finishes, then the run ends\n",
                   stderr);
        presenting_.store(false, std::memory_order_release);
        {
            std::lock_guard lk(kmu_);
            window_keys_ = false;
            keyq_.clear();
            scan_next_.reset();
            if (!window_end_why_) {
                window_end_code_ = 1;
                window_end_why_ = "display lost";
            }
        }
        kcv_.notify_all();
        x_.reset();
        win_ = nullptr;
        fullscreen_ = false;
        dirty_ = false;
        video_up_ = false;
        video_abandoned_ = true;
        return true;
    }

    int fitting_scale() const {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(0, &r) != 0) return 1;
        return std::max(1, std::min(r.w / screen_w, r.h / screen_h));
    }

    // Everything SDL has for us now. An AltGr key and its text arrive in the
    // same batch, so the batch's end settles a key still waiting for text.
    void pump_events() {
        SDL_Event e;
        while (win_ && !(x_ && x_->lost()) && SDL_PollEvent(&e)) handle(e);
        for (const auto& k : keyboard_.settle()) push_key(k);
    }

    void handle(const SDL_Event& e) {
        if (e.type == wake_event_) return;
        switch (e.type) {
        case SDL_QUIT: end_by_window(0, "window closed"); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: end_by_window(0, "window closed"); break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
                dirty_ = true;
                force_ = true;
                break;
            default: break;
            }
            break;
        case SDL_KEYDOWN: {
            const auto r = keyboard_.key_down(e.key.keysym);
            for (const auto& k : r.keys) push_key(k);
            if (r.toggle_fullscreen) toggle_fullscreen();
            break;
        }
        case SDL_TEXTINPUT:
            for (const auto& k : keyboard_.text_input(e.text.text)) push_key(k);
            break;
        default: break;
        }
    }

    // One key into the buffer, or the bell when it is full.
    void push_key(const dos_key& k) {
        bool full = false;
        {
            std::lock_guard lk(kmu_);
            if (!window_keys_) return;
            if (keyq_.size() >= std::size_t(window_key_buffer)) full = true;
            else keyq_.push_back(k);
        }
        if (full) ring();
        else kcv_.notify_all();
    }

    // The first of closing and losing the window is the one the run ends by.
    void end_by_window(int code, const char* why) {
        {
            std::lock_guard lk(kmu_);
            if (!window_end_why_) {
                window_end_code_ = code;
                window_end_why_ = why;
            }
        }
        kcv_.notify_all();
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(win_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        dirty_ = true;
        force_ = true;
    }

    void maybe_present() {
        if (!dirty_) return;
        const auto now = steady::now();
        if (now < last_present_ + frame_interval) return;
        present(now);
    }

    void present(steady::time_point now) {
        dirty_ = false;
        // Cleared before the copy: a change after it asks for the next frame.
        redraw_pending_.store(false);
        const auto snap = fb_.snapshot();
        if (snap.generation == shown_gen_ && !force_) return;
        if (force_) full_repaint_ = true;
        force_ = false;
        draw_picture(snap);
        last_present_ = now;
        shown_gen_ = snap.generation;
        if (opt_.on_present) opt_.on_present(snap.generation);
    }

    // The framebuffer scaled by the largest whole number that fits the
    // window (at least 1; a smaller window shows the middle), centred on
    // black, each framebuffer pixel a square of window pixels. Only the rows
    // that changed since the last picture are drawn and sent to the display
    // (a key's change is a few rows of a field); a new size, background
    // colour or a forced repaint draws everything.
    void draw_picture(const framebuffer::snapshot_t& snap) {
        SDL_Surface* s = SDL_GetWindowSurface(win_);
        if (!s) return;
        const int k = std::max(1, std::min(s->w / screen_w, s->h / screen_h));
        const int left = (s->w - screen_w * k) / 2, top = (s->h - screen_h * k) / 2;
        const bool whole = full_repaint_ || s->w != drawn_w_ || s->h != drawn_h_ ||
                           snap.bkcolor != drawn_bk_ || drawn_px_.size() != snap.px.size() ||
                           s->format->BytesPerPixel != 4;
        int first = 0, last = screen_h - 1;  // framebuffer rows to draw
        if (!whole) {
            auto row_same = [&](int y) {
                const std::size_t at = std::size_t(y) * screen_w;
                return std::equal(snap.px.begin() + std::ptrdiff_t(at), snap.px.begin() + std::ptrdiff_t(at + screen_w),
                                  drawn_px_.begin() + std::ptrdiff_t(at));
            };
            while (first < screen_h && row_same(first)) ++first;
            if (first == screen_h) return;  // nothing to show that is not shown
            while (last > first && row_same(last)) --last;
        }
        full_repaint_ = false;
        drawn_w_ = s->w;
        drawn_h_ = s->h;
        drawn_bk_ = snap.bkcolor;
        drawn_px_ = snap.px;
        if (s->format->BytesPerPixel != 4) {
            draw_converted(s, snap, k, left, top);
            return;
        }
        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
        std::uint32_t colour[16];
        for (int c = 0; c < 16; ++c) {
            const std::uint32_t rgb = vga_palette[c == 0 ? (snap.bkcolor & 15) : c];
            colour[c] = SDL_MapRGB(s->format, std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
        }
        const std::uint32_t black = SDL_MapRGB(s->format, 0, 0, 0);
        auto* base = static_cast<std::uint8_t*>(s->pixels);
        auto row_at = [&](int y) { return reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t(y) * s->pitch); };
        // Window rows y0..y1 (exclusive) show framebuffer rows first..last.
        const int y0 = std::max(0, whole ? 0 : top + first * k);
        const int y1 = std::min(s->h, whole ? s->h : top + (last + 1) * k);
        const int x0 = std::max(0, left), x1 = std::min(s->w, left + screen_w * k);
        for (int y = y0; y < y1; ++y) {
            std::uint32_t* out = row_at(y);
            const int fy = y - top;
            if (fy < 0 || fy >= screen_h * k) {
                std::fill(out, out + s->w, black);
                continue;
            }
            if (fy % k != 0 && y > y0) {  // the same framebuffer row as the window row above
                std::copy(row_at(y - 1), row_at(y - 1) + s->w, out);
                continue;
            }
            std::fill(out, out + x0, black);
            std::fill(out + x1, out + s->w, black);
            const std::uint8_t* src = snap.px.data() + std::size_t(fy / k) * screen_w;
            int x = x0;
            // The first framebuffer column may be cut by a window smaller
            // than the picture; after it, k window pixels each.
            for (int fx = (x0 - left) / k; x < x1; ++fx) {
                const std::uint32_t v = colour[src[fx] & 15];
                const int end = std::min(x1, left + (fx + 1) * k);
                for (; x < end; ++x) out[x] = v;
            }
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (whole) {
            SDL_UpdateWindowSurface(win_);
        } else {
            const SDL_Rect r{0, y0, s->w, y1 - y0};
            SDL_UpdateWindowSurfaceRects(win_, &r, 1);
        }
    }

    // Another pixel depth than 32 bits: a 32-bit copy, converted and
    // stretched by SDL (a whole scale, so nearest neighbour is exact).
    void draw_converted(SDL_Surface* s, const framebuffer::snapshot_t& snap, int k, int left, int top) {
        SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!frame) return;
        for (int y = 0; y < screen_h; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(frame->pixels) +
                                                         std::ptrdiff_t(y) * frame->pitch);
            const std::uint8_t* src = snap.px.data() + std::size_t(y) * screen_w;
            for (int x = 0; x < screen_w; ++x) {
                const int c = src[x] & 15;
                out[x] = vga_palette[c == 0 ? (snap.bkcolor & 15) : c];
            }
        }
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        SDL_Rect to{left, top, screen_w * k, screen_h * k};
        SDL_BlitScaled(frame, nullptr, s, &to);
        SDL_FreeSurface(frame);
        SDL_UpdateWindowSurface(win_);
    }

    void ring() {
        bell_.ring();
        if (opt_.on_bell) opt_.on_bell();
    }

    framebuffer& fb_;
    const window_options& opt_;
    std::string title_;  // set since the start; the main thread's
    bool sdl_ok_ = false;
    std::string init_error_;
    Uint32 wake_event_ = 0;

    // Work for the main thread.
    std::mutex mu_;
    std::deque<std::function<void()>> tasks_;
    bool done_ = false;
    int loop_pipe_[2] = {-1, -1};
    std::atomic<bool> loop_woken_{false};
    std::atomic<bool> sdl_waiting_{false};  // the main thread waits in SDL, not on the pipe

    std::atomic<bool> presenting_{false};
    std::atomic<bool> redraw_pending_{false};

    // Main thread only.
    SDL_Window* win_ = nullptr;
    // What the window's pixels show, to draw only what changed.
    std::vector<std::uint8_t> drawn_px_;
    int drawn_w_ = 0, drawn_h_ = 0, drawn_bk_ = -1;
    bool full_repaint_ = true;
    std::unique_ptr<x11_watch> x_;
    bool video_up_ = false;
    bool video_abandoned_ = false;
    bool dirty_ = false;
    bool force_ = false;
    bool fullscreen_ = false;
    sdl_keyboard keyboard_;
    steady::time_point last_present_{};
    std::uint64_t shown_gen_ = ~std::uint64_t{0};
    sdl_bell bell_;

    // Keys for the system's thread.
    std::mutex kmu_;
    std::condition_variable kcv_;
    std::deque<dos_key> keyq_;
    std::optional<std::uint8_t> scan_next_;
    bool window_keys_ = false;
    int window_end_code_ = 0;
    const char* window_end_why_ = nullptr;
    int end_code_ = -1;
    const char* end_why_ = "";
    int wake_pipe_[2] = {-1, -1};
};

}  // namespace

int run_in_window(framebuffer& fb, const window_options& opt,
                  const std::function<int(display&, key_source&)>& body) {
    window_session s(fb, opt);
    int result = 0;
    std::exception_ptr failure;
    std::thread system_thread([&] {
        try {
            result = body(s, s);
        } catch (...) {
            failure = std::current_exception();
        }
        s.finish();
    });
    s.run_loop();
    system_thread.join();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace pagerid
