// pagerid probe: for each device that could hold a writer, what it is, and
// whether a writer answers there (detection, then the power-down sequence),
// a port that fails saying how, one that cannot be opened saying why and
// what fixes it.
#pragma once
#include <string>
#include <vector>

#include "commands/command_options.hpp"
#include "platform/clock.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

struct probe_device {
    std::string name;         // "/dev/parport0", "FT232R USB adapter A12345 (/dev/bus/usb/001/004)"
    std::string facts;        // "base 0x378, slot 0x378, group lp, held by none, may open: yes"
    port_io* bus = nullptr;   // the device on a bus as the system sees it; null when it cannot be opened
    std::string why;          // why it cannot be opened
    std::string fix;          // the one command that lets this user open it, if there is one
    bool name_slot = false;   // say which slot answered (a bus with several ports)
    bool none = false;        // no device of a kind: name and facts say which and why
};

// One line (or JSON object) per device; status 0 when a writer answered
// on one of them, 1 when none did.
struct probe_result {
    std::string text;
    int status = 1;
};
probe_result probe_report(const std::vector<probe_device>& devices, clock& clk, const command_options& o);

}  // namespace pagerid
