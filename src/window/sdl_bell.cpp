#include "window/sdl_bell.hpp"

#include <cmath>

namespace pagerid {

namespace {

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

void sdl_bell::ring() {
    if (audio_failed_) return;
    if (!audio_up_) {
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
    // Beeps queue up as DOS played them one after another, but not without end.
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
