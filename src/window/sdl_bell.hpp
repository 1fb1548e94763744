// The PC speaker's beep through SDL audio. Used on the window's thread only.
#pragma once
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pagerid {

class sdl_bell {
public:
    using steady = std::chrono::steady_clock;

    sdl_bell() = default;
    ~sdl_bell() { close(); }
    sdl_bell(const sdl_bell&) = delete;
    sdl_bell& operator=(const sdl_bell&) = delete;

    // Queues one beep and returns at once; silent where there is no sound.
    void ring();
    // Closes the device once it has been idle a while.
    void service(steady::time_point now);
    // When service has work next; none while the device is closed.
    std::optional<steady::time_point> deadline() const;
    // Lets a queued beep finish (briefly), then closes the device and SDL's
    // audio. Idempotent; SDL must still be initialised.
    void close();

private:
    void close_device(bool drain);

    bool audio_up_ = false, audio_failed_ = false;
    SDL_AudioDeviceID dev_ = 0;
    SDL_AudioSpec got_{};
    steady::time_point close_at_{};
    std::vector<std::int16_t> tone_;
};

}  // namespace pagerid
