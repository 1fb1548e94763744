#include "platform/sdl_window.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/framebuffer.hpp"
#include "platform/sdl_keys.hpp"

namespace pagerid {

namespace {

using steady = std::chrono::steady_clock;

constexpr auto frame_interval = std::chrono::microseconds(1'000'000 / 60);
// The PC speaker's beep.
constexpr double tone_hz = 900.0;
constexpr int tone_ms = 330;
constexpr std::int16_t tone_amplitude = 6000;
// Keeps the audio device open a little after a beep so that a burst of beeps
// does not reopen it each time; closed afterwards so that idle costs nothing.
constexpr auto audio_linger = std::chrono::seconds(2);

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

std::vector<std::int16_t> square_wave(int rate) {
    const auto n = static_cast<std::size_t>(rate) * tone_ms / 1000;
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = std::fmod(static_cast<double>(i) * tone_hz / rate, 1.0);
        s[i] = phase < 0.5 ? tone_amplitude : static_cast<std::int16_t>(-tone_amplitude);
    }
    return s;
}

// Everything of one run in a window. SDL is only touched on the main thread;
// the system's thread hands it work through a small task queue.
class window_session final : public display, public key_source {
public:
    window_session(framebuffer& fb, const window_options& opt) : fb_(fb), opt_(opt) {
        if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
        // The launcher deals with SIGINT and SIGTERM itself.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_EVENTS) == 0) {
            const Uint32 first = SDL_RegisterEvents(2);
            if (first != static_cast<Uint32>(-1)) {
                wake_event_ = first;
                redraw_event_ = first + 1;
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
        close_audio(true);
        if (audio_up_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_Quit();
        for (int fd : wake_pipe_)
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

    // key_source
    std::uint8_t next() override {
        std::unique_lock lk(kmu_);
        for (;;) {
            if (end_code_ >= 0) throw run_ended{end_code_, end_why_};
            if (user_closed_) throw run_ended{0, "window closed"};
            if (!window_keys_) break;
            if (!keyq_.empty()) {
                const std::uint8_t b = keyq_.front();
                keyq_.pop_front();
                return b;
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
        std::lock_guard lk(mu_);
        done_ = true;
        wake_main();
    }

    // The main thread's loop: tasks, SDL events and presents until the body ends.
    void run_loop() {
        for (;;) {
            run_tasks();
            {
                std::unique_lock lk(mu_);
                if (done_ && tasks_.empty()) return;
                if (!sdl_mode_) {
                    // No window: SDL would poll for events, so sleep on our own queue.
                    auto ready = [&] { return done_ || !tasks_.empty(); };
                    if (audio_dev_ != 0)
                        main_cv_.wait_until(lk, audio_close_at_, ready);
                    else
                        main_cv_.wait(lk, ready);
                }
            }
            if (win_) wait_for_events();
            service_audio();
            if (win_) maybe_present();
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
        std::lock_guard lk(mu_);
        tasks_.push_back(std::move(task));
        wake_main();
    }

    // Caller holds mu_.
    void wake_main() {
        if (sdl_mode_) {
            if (!wake_pushed_) {
                wake_pushed_ = true;
                push_event(wake_event_);
            }
        }
        main_cv_.notify_one();
    }

    void push_event(Uint32 type) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    }

    void run_tasks() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lk(mu_);
            now.swap(tasks_);
            wake_pushed_ = false;
        }
        for (auto& t : now) t();
    }

    // On every framebuffer change, from the drawing thread: at most one redraw
    // event waits in SDL's queue; the present that follows clears it.
    void framebuffer_changed() {
        if (presenting_.load(std::memory_order_acquire) && !redraw_pending_.exchange(true))
            push_event(redraw_event_);
    }

    // ---- main thread from here on ----

    bool open_window(std::string& error) {
        if (win_) return true;
        if (!sdl_ok_) {
            error = init_error_;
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
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        const int scale = opt_.scale > 0 ? opt_.scale : fitting_scale();
        win_ = SDL_CreateWindow("pagerid", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                screen_w * scale, screen_h * scale, SDL_WINDOW_RESIZABLE);
        if (win_) {
            ren_ = SDL_CreateRenderer(win_, -1, 0);
            if (!ren_) ren_ = SDL_CreateRenderer(win_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (ren_) {
            SDL_RenderSetLogicalSize(ren_, screen_w, screen_h);
            SDL_RenderSetIntegerScale(ren_, SDL_TRUE);
            tex_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     screen_w, screen_h);
        }
        if (!tex_) {
            error = SDL_GetError();
            destroy_window();
            return false;
        }
        SDL_StartTextInput();
        {
            std::lock_guard lk(mu_);
            sdl_mode_ = true;
        }
        {
            std::lock_guard lk(kmu_);
            window_keys_ = true;
            keyq_.clear();
        }
        redraw_pending_.store(false);
        presenting_.store(true, std::memory_order_release);
        swallow_text_ = false;
        force_ = true;
        present(steady::now());
        return true;
    }

    void destroy_window() {
        presenting_.store(false, std::memory_order_release);
        {
            std::lock_guard lk(kmu_);
            window_keys_ = false;
            keyq_.clear();
        }
        {
            std::lock_guard lk(mu_);
            sdl_mode_ = false;
        }
        if (tex_) SDL_DestroyTexture(tex_);
        if (ren_) SDL_DestroyRenderer(ren_);
        if (win_) SDL_DestroyWindow(win_);
        tex_ = nullptr;
        ren_ = nullptr;
        win_ = nullptr;
        fullscreen_ = false;
        dirty_ = false;
        if (video_up_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_up_ = false;
            // Our wake-ups are only hints (the task queue is the truth).
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
    }

    int fitting_scale() const {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(0, &r) != 0) return 1;
        return std::max(1, std::min(r.w / screen_w, r.h / screen_h));
    }

    void wait_for_events() {
        const auto now = steady::now();
        int timeout = -1;
        if (dirty_) timeout = ms_until(last_present_ + frame_interval, now);
        if (audio_dev_ != 0) {
            const int a = ms_until(audio_close_at_, now);
            timeout = timeout < 0 ? a : std::min(timeout, a);
        }
        SDL_Event e;
        const int got = timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
        if (!got) return;
        handle(e);
        while (win_ && SDL_PollEvent(&e)) handle(e);
    }

    void handle(const SDL_Event& e) {
        if (e.type == wake_event_) return;
        if (e.type == redraw_event_) {
            dirty_ = true;
            return;
        }
        switch (e.type) {
        case SDL_QUIT: user_closed(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: user_closed(); break;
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
            const auto k = translate_key(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod);
            swallow_text_ = k.swallow_text;
            if (k.toggle_fullscreen) toggle_fullscreen();
            push_keys(k.bytes);
            break;
        }
        case SDL_TEXTINPUT:
            if (!swallow_text_) push_keys(translate_text(e.text.text));
            break;
        default: break;
        }
    }

    void push_keys(const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) return;
        {
            std::lock_guard lk(kmu_);
            keyq_.insert(keyq_.end(), bytes.begin(), bytes.end());
        }
        kcv_.notify_all();
    }

    void user_closed() {
        {
            std::lock_guard lk(kmu_);
            user_closed_ = true;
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
        force_ = false;
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(tex_, nullptr, &pixels, &pitch) == 0) {
            std::uint32_t rgb[16];
            for (int c = 0; c < 16; ++c)
                rgb[c] = 0xFF000000u | vga_palette[c == 0 ? (snap.bkcolor & 15) : c];
            for (int y = 0; y < screen_h; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                             std::ptrdiff_t(y) * pitch);
                const std::uint8_t* src = snap.px.data() + std::size_t(y) * screen_w;
                for (int x = 0; x < screen_w; ++x) row[x] = rgb[src[x] & 15];
            }
            SDL_UnlockTexture(tex_);
        }
        SDL_SetRenderDrawColor(ren_, 0, 0, 0, 255);
        SDL_RenderClear(ren_);
        SDL_RenderCopy(ren_, tex_, nullptr, nullptr);
        SDL_RenderPresent(ren_);
        last_present_ = now;
        shown_gen_ = snap.generation;
        if (opt_.on_present) opt_.on_present(snap.generation);
    }

    void ring() {
        if (audio_failed_) return;
        if (!audio_up_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                audio_failed_ = true;  // no sound system: the bell stays silent
                return;
            }
            audio_up_ = true;
        }
        if (audio_dev_ == 0) {
            SDL_AudioSpec want{};
            want.freq = 44100;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = 1024;
            audio_dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &audio_got_,
                                             SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            if (audio_dev_ == 0) {
                audio_failed_ = true;
                return;
            }
            tone_ = square_wave(audio_got_.freq);
        }
        const auto bytes = static_cast<Uint32>(tone_.size() * sizeof(std::int16_t));
        // Beeps queue up as DOS played them one after another, but not without end.
        if (SDL_GetQueuedAudioSize(audio_dev_) <= bytes) SDL_QueueAudio(audio_dev_, tone_.data(), bytes);
        SDL_PauseAudioDevice(audio_dev_, 0);
        audio_close_at_ = steady::now() + 2 * std::chrono::milliseconds(tone_ms) + audio_linger;
    }

    void service_audio() {
        if (audio_dev_ == 0 || steady::now() < audio_close_at_) return;
        close_audio(false);
    }

    // With drain, waits (briefly) for a queued beep to finish first.
    void close_audio(bool drain) {
        if (audio_dev_ == 0) return;
        const auto limit = steady::now() + 2 * std::chrono::milliseconds(tone_ms);
        while (SDL_GetQueuedAudioSize(audio_dev_) > 0) {
            if (!drain) {
                audio_close_at_ = steady::now() + std::chrono::milliseconds(tone_ms);
                return;
            }
            if (steady::now() > limit) break;
            SDL_Delay(10);
        }
        SDL_CloseAudioDevice(audio_dev_);
        audio_dev_ = 0;
    }

    framebuffer& fb_;
    const window_options& opt_;
    bool sdl_ok_ = false;
    std::string init_error_;
    Uint32 wake_event_ = 0, redraw_event_ = 0;

    // Work for the main thread.
    std::mutex mu_;
    std::condition_variable main_cv_;
    std::deque<std::function<void()>> tasks_;
    bool sdl_mode_ = false;  // the main thread waits in SDL, not on main_cv_
    bool wake_pushed_ = false;
    bool done_ = false;

    std::atomic<bool> presenting_{false};
    std::atomic<bool> redraw_pending_{false};

    // Main thread only.
    SDL_Window* win_ = nullptr;
    SDL_Renderer* ren_ = nullptr;
    SDL_Texture* tex_ = nullptr;
    bool video_up_ = false;
    bool dirty_ = false;
    bool force_ = false;
    bool fullscreen_ = false;
    bool swallow_text_ = false;
    steady::time_point last_present_{};
    std::uint64_t shown_gen_ = ~std::uint64_t{0};
    bool audio_up_ = false, audio_failed_ = false;
    SDL_AudioDeviceID audio_dev_ = 0;
    SDL_AudioSpec audio_got_{};
    steady::time_point audio_close_at_{};
    std::vector<std::int16_t> tone_;

    // Keys for the system's thread.
    std::mutex kmu_;
    std::condition_variable kcv_;
    std::deque<std::uint8_t> keyq_;
    bool window_keys_ = false;
    bool user_closed_ = false;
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
