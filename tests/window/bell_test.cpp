// Where the bell looks for a sound device before it starts SDL's audio.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/rig.hpp"
#include "window/sdl_bell.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

TEST(BellSoundOutput, IsThereOnlyWhereSomethingCanPlayIt) {
    const struct {
        const char* what;
        std::vector<std::string> files;  // made under the machine's root
        std::map<std::string, std::string> env;
        bool possible;
    } cases[] = {
        {"nothing at all", {}, {}, false},
        {"a sound card's capture device and its mixer only",
         {"dev/snd/pcmC0D0c", "dev/snd/controlC0", "dev/snd/timer"}, {}, false},
        {"an ALSA playback device", {"dev/snd/controlC0", "dev/snd/pcmC0D0p"}, {}, true},
        {"a second card's playback device", {"dev/snd/pcmC1D3p"}, {}, true},
        {"an OSS device", {"dev/dsp"}, {}, true},
        {"a PulseAudio server's socket", {"run/pulse/native"}, {{"XDG_RUNTIME_DIR", "run"}}, true},
        {"a PipeWire server's socket", {"run/pipewire-0"}, {{"XDG_RUNTIME_DIR", "run"}}, true},
        {"a runtime folder without a server", {"run/bus"}, {{"XDG_RUNTIME_DIR", "run"}}, false},
        {"a PulseAudio server named", {}, {{"PULSE_SERVER", "tcp:sound.example:4713"}}, true},
        {"a PipeWire server named", {}, {{"PIPEWIRE_REMOTE", "pipewire-1"}}, true},
        {"an audio driver chosen for SDL", {}, {{"SDL_AUDIODRIVER", "disk"}}, true},
        {"an empty audio driver setting", {}, {{"SDL_AUDIODRIVER", ""}}, false},
        {"the machine's ALSA set-up", {"etc/asound.conf"}, {}, true},
        {"ALSA's configuration named", {}, {{"ALSA_CONFIG_PATH", "/somewhere/alsa.conf"}}, true},
        {"the user's .asoundrc", {"home/.asoundrc"}, {{"HOME", "home"}}, true},
        {"the user's alsa/asoundrc", {"home/.config/alsa/asoundrc"}, {{"HOME", "home"}}, true},
        {"alsa/asoundrc in XDG_CONFIG_HOME", {"conf/alsa/asoundrc"},
         {{"HOME", "home"}, {"XDG_CONFIG_HOME", "conf"}}, true},
        {"a home folder without sound settings", {"home/.profile"}, {{"HOME", "home"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::scoped_tempdir root;
        for (const auto& f : c.files) {
            fs::create_directories((root.path() / f).parent_path());
            test::write_file(root.path() / f, "");
        }
        // Folders in the environment are under the root too.
        std::map<std::string, std::string> env;
        for (const auto& [k, v] : c.env)
            env[k] = (k == "XDG_RUNTIME_DIR" || k == "HOME" || k == "XDG_CONFIG_HOME")
                         ? (root.path() / v).string()
                         : v;
        sound_places at;
        at.dev = root.path() / "dev";
        at.etc = root.path() / "etc";
        at.env = [&env](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(sound_output_possible(at), c.possible);
    }
}

}  // namespace
