// keys/: the keyboard as DOS getch delivers it — this key interface, the DOS key names, key scripts.
//
// The keyboard as DOS getch delivers it: one byte a read, a function or
// cursor key as 0 followed by its scan code.
#pragma once
#include <cstdint>
#include <stdexcept>

namespace pagerid {

// Thrown by a key read when the run must end instead: the key script is used
// up, the window was closed, or a signal asked us to stop. The command loop
// catches it and ends in order with this exit code.
struct run_ended {
    int exit_code;
    const char* why;
    // Ended by a signal (status 128 + N): that status stands whatever the
    // run was waiting for.
    bool by_signal() const { return exit_code > 128; }
};

class key_source {
public:
    virtual ~key_source() = default;
    // Blocks until a byte is there; throws run_ended when the run must end.
    virtual std::uint8_t next() = 0;
    // Asks the run to end at the next read (thread-safe, may be called from a
    // signal-watching thread).
    virtual void request_end(int exit_code, const char* why) = 0;
};

// Plain key bytes the system answers.
namespace ascii {
constexpr std::uint8_t backspace = 8, tab = 9, enter = 13, esc = 27;
}  // namespace ascii

// Scan codes (the byte after the 0).
namespace scan {
constexpr std::uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40,
                       f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr std::uint8_t home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, pad5 = 0x4C,
                       right = 0x4D, end = 0x4F, down = 0x50, pgdn = 0x51, ins = 0x52,
                       del = 0x53;
constexpr std::uint8_t f11 = 0x85, f12 = 0x86;  // enhanced keys; getch never sees them
}  // namespace scan

}  // namespace pagerid
