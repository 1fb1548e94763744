// The PC speaker's beep through SDL audio. Used on the window's thread only.
#pragma once
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace pagerid {

// Where a beep could be heard, as the environment and the machine's device
// and configuration folders show it.
struct sound_places {
    std::filesystem::path dev = "/dev", etc = "/etc";
    std::function<const char*(const char*)> env = [](const char* name) { return std::getenv(name); };
};

// Whether there is anything SDL's audio could play to: an audio driver
// chosen in SDL_AUDIODRIVER, an ALSA playback device (dev/snd/pcmC*D*p) or
// an OSS one (dev/dsp), a PulseAudio or PipeWire server (its socket in
// XDG_RUNTIME_DIR, or PULSE_SERVER / PIPEWIRE_REMOTE), or an ALSA set-up of
// its own (ALSA_CONFIG_PATH, ~/.asoundrc, ~/.config/alsa/asoundrc,
// etc/asound.conf). Where there is none, the bell does not start SDL's audio
// at all.
bool sound_output_possible(const sound_places& at = {});

// ALSA prints every failure on standard error by itself (where its default
// device has no sound card behind it, a beep gives a handful of lines); this
// sends its reports nowhere, for the whole process. Does nothing where libasound cannot be
// loaded. Idempotent.
void quiet_alsa_reports();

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
