#include "window/sdl_bell.hpp"

#include <dlfcn.h>

#include <cmath>
#include <mutex>
#include <string>
#include <system_error>

namespace pagerid {

namespace {

namespace fs = std::filesystem;

bool set(const sound_places& at, const char* name) {
    const char* v = at.env(name);
    return v && *v;
}

bool there(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// An ALSA playback device: pcmC<card>D<device>p (a capture one ends in c).
bool alsa_playback_device(const fs::path& snd) {
    std::error_code ec;
    for (fs::directory_iterator it(snd, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() > 6 && n.rfind("pcmC", 0) == 0 && n.back() == 'p') return true;
    }
    return false;
}

// libasound's handler type: file, line, function, error, printf format.
using alsa_error_handler = void (*)(const char*, int, const char*, int, const char*, ...);
using alsa_set_handler = int (*)(alsa_error_handler);

void drop_alsa_report(const char*, int, const char*, int, const char*, ...) {}

// The PC speaker's beep.
constexpr double tone_hz = 900.0;
constexpr int tone_ms = 330;
constexpr std::int16_t tone_amplitude = 6000;
// Keeps the audio device open a little after a beep so that a burst of beeps
// does not reopen it each time; closed afterwards so that idle costs nothing.
constexpr auto audio_linger = std::chrono::seconds(2);

std::vector<std::int16_t> square_wave(int rate) {
    const auto n = static_cast<std::size_t>(rate) * tone_ms / 1000;
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = std::fmod(static_cast<double>(i) * tone_hz / rate, 1.0);
        s[i] = phase < 0.5 ? tone_amplitude : static_cast<std::int16_t>(-tone_amplitude);
    }
    return s;
}

}  // namespace

bool sound_output_possible(const sound_places& at) {
    if (set(at, "SDL_AUDIODRIVER")) return true;
    if (alsa_playback_device(at.dev / "snd") || there(at.dev / "dsp")) return true;
    if (set(at, "PULSE_SERVER") || set(at, "PIPEWIRE_REMOTE")) return true;
    if (set(at, "XDG_RUNTIME_DIR")) {
        const fs::path run = at.env("XDG_RUNTIME_DIR");
        if (there(run / "pulse/native") || there(run / "pipewire-0")) return true;
    }
    if (set(at, "ALSA_CONFIG_PATH") || there(at.etc / "asound.conf")) return true;
    if (set(at, "HOME")) {
        const fs::path home = at.env("HOME");
        if (there(home / ".asoundrc")) return true;
    }
    const fs::path config = set(at, "XDG_CONFIG_HOME") ? fs::path(at.env("XDG_CONFIG_HOME"))
                            : set(at, "HOME")          ? fs::path(at.env("HOME")) / ".config"
                                                       : fs::path();
    return !config.empty() && there(config / "alsa/asoundrc");
}

void quiet_alsa_reports() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library SDL uses (linked, or loaded by SDL later: the handle
        // is kept, so the setting stays with the library).
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (!lib) lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        if (auto set_handler = reinterpret_cast<alsa_set_handler>(dlsym(lib, "snd_lib_error_set_handler")))
            set_handler(drop_alsa_report);
    });
}

void sdl_bell::ring() {
    if (audio_failed_) return;
    if (!audio_up_) {
        // No sound anywhere: SDL would only try its backends and fail.
        if (!sound_output_possible()) {
            audio_failed_ = true;
            return;
        }
        quiet_alsa_reports();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audio_failed_ = true;  // no sound system: the bell stays silent
            return;
        }
        audio_up_ = true;
    }
    if (dev_ == 0) {
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (dev_ == 0) {
            audio_failed_ = true;
            return;
        }
        tone_ = square_wave(got_.freq);
    }
    const auto bytes = static_cast<Uint32>(tone_.size() * sizeof(std::int16_t));
    // Beeps play one after another, but do not queue up without end.
    if (SDL_GetQueuedAudioSize(dev_) <= bytes) SDL_QueueAudio(dev_, tone_.data(), bytes);
    SDL_PauseAudioDevice(dev_, 0);
    close_at_ = steady::now() + 2 * std::chrono::milliseconds(tone_ms) + audio_linger;
}

void sdl_bell::service(steady::time_point now) {
    if (dev_ == 0 || now < close_at_) return;
    close_device(false);
}

std::optional<sdl_bell::steady::time_point> sdl_bell::deadline() const {
    if (dev_ == 0) return std::nullopt;
    return close_at_;
}

void sdl_bell::close() {
    close_device(true);
    if (audio_up_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_up_ = false;
}

// With drain, waits (briefly) for a queued beep to finish first; without, a
// beep still playing puts the close off.
void sdl_bell::close_device(bool drain) {
    if (dev_ == 0) return;
    const auto limit = steady::now() + 2 * std::chrono::milliseconds(tone_ms);
    while (SDL_GetQueuedAudioSize(dev_) > 0) {
        if (!drain) {
            close_at_ = steady::now() + std::chrono::milliseconds(tone_ms);
            return;
        }
        if (steady::now() > limit) break;
        SDL_Delay(10);
    }
    SDL_CloseAudioDevice(dev_);
    dev_ = 0;
}

}  // namespace pagerid
