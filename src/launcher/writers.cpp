#include "launcher/writers.hpp"

#include <iostream>
#include <sstream>

#include "ports/ftdi_port.hpp"
#include "ports/ppdev_port.hpp"
#include "sim/sim_options.hpp"

namespace pagerid {

namespace {

std::string hex(unsigned v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

// The first free slot after the parallel ports, so detection tries them
// first; 0 when all three are taken.
int slot_after_ports(const writer_setup& ws) {
    int last = 0;
    for (int s = 1; s <= 3; ++s)
        if (ws.bus.attached(s)) last = s;
    for (int s = last + 1; s <= 3; ++s)
        if (!ws.bus.attached(s)) return s;
    for (int s = 1; s <= 3; ++s)
        if (!ws.bus.attached(s)) return s;
    return 0;
}

writer_error add_none(std::string_view, writer_setup&, std::string&) { return writer_error::none; }

writer_error add_sim(std::string_view value, writer_setup& ws, std::string& error) {
    sim_config cfg;
    if (!parse_sim_option(value, cfg, error)) return writer_error::bad_value;
    bool in_use = false;
    if (!ws.sim.add(cfg, error, &in_use)) return in_use ? writer_error::unusable : writer_error::bad_value;
    ws.described.push_back(cfg.file.empty() ? "simulated writer"
                                            : "simulated writer (" + cfg.file + ")");
    return writer_error::none;
}

void attach_real(writer_setup& ws, int slot, std::unique_ptr<parallel_port> p, const std::string& what) {
    ws.bus.attach(slot, p.get());
    ws.real.push_back(std::move(p));
    ws.described.push_back(what + " at " + hex(port_bus::slot_base[slot - 1]));
}

// Every parallel port the kernel has at a legacy base, in its slot; the
// others are named with how to bind them.
writer_error add_auto(std::string_view, writer_setup& ws, std::string&) {
    const port_scan scan = find_legacy_ports();
    if (scan.legacy.empty() && scan.other.empty())
        ws.note("no parallel port found (is ppdev loaded? sudo modprobe parport_pc ppdev); "
                "--writer=sim runs on a simulated writer");
    bool opened = false;
    for (const auto& slot : scan.legacy) {
        std::string why;
        auto p = open_ppdev(slot.device, why);
        if (!p) {
            ws.note(why);
            continue;
        }
        attach_real(ws, slot.slot, std::move(p), slot.device);
        opened = true;
    }
    for (const auto& other : scan.other)
        ws.note(other.device + " is at base address " + hex(other.base) +
                ", not a legacy slot; to use it, run with --writer=ppdev:" + other.device);

    // Then a USB adapter, for the PC with no parallel port.
    const int slot = slot_after_ports(ws);
    if (slot == 0) return writer_error::none;
    std::string why, description;
    auto p = open_ftdi_writer("", ws.clk, why, description);
    if (p) {
        ws.bus.attach(slot, p.get());
        ws.real.push_back(std::move(p));
        ws.described.push_back(description + (slot == 1 ? "" : " at " + hex(port_bus::slot_base[slot - 1])));
        return writer_error::none;
    }
    // No adapter at all is worth saying only where no port opened either.
    const bool none_there = why.rfind("no FTDI USB adapter found", 0) == 0;
    const bool not_built = why.rfind("this build has no FTDI writer", 0) == 0;
    if (not_built) return writer_error::none;
    if (!none_there || !opened) ws.note(why);
    return writer_error::none;
}

writer_error add_ppdev(std::string_view value, writer_setup& ws, std::string& error) {
    ppdev_binding b;
    if (!parse_ppdev_writer(value, b, error)) return writer_error::bad_value;
    auto p = open_ppdev(b.device, error);
    // Missing, held, refused or no ppdev port at all: the run ends as with
    // no writer, as it does for a USB adapter that cannot be used.
    if (!p) return writer_error::unusable;
    attach_real(ws, b.slot, std::move(p), b.device);
    return writer_error::none;
}

// An FT232R/FT232H in bit-bang mode, presented as the port at 0x378. An
// adapter that is missing or cannot be used ends the run as a missing writer
// does.
writer_error add_ftdi(std::string_view value, writer_setup& ws, std::string& error) {
    std::string serial, description;
    if (!parse_ftdi_writer(value, serial, error)) return writer_error::bad_value;
    auto p = open_ftdi_writer(serial, ws.clk, error, description);
    if (!p) return writer_error::unusable;
    ws.bus.attach(1, p.get());
    ws.real.push_back(std::move(p));
    ws.described.push_back(description);
    return writer_error::none;
}

constexpr writer_backend table[] = {
    {"auto", "auto", add_auto},
    {"none", "none", add_none},
    {"ppdev", "ppdev:DEV[@BASE]", add_ppdev},
    {"sim", "sim[:FILE][,OPTION...]", add_sim},
    {"ftdi", "ftdi[:SERIAL]", add_ftdi},
};

// The backend whose prefix the value is, whole or up to ':' or ','.
const writer_backend* backend_for(std::string_view value) {
    for (const auto& b : table) {
        const std::string_view p = b.prefix;
        if (value.rfind(p, 0) != 0) continue;
        if (value.size() == p.size() || value[p.size()] == ':' || value[p.size()] == ',') return &b;
    }
    return nullptr;
}

}  // namespace

std::span<const writer_backend> writer_backends() { return table; }

void writer_setup::note(const std::string& why) {
    std::cerr << "pagerid: " << why << "\n";
    reasons.push_back(why);
}

std::string describe_writers(const writer_setup& ws) {
    std::string out;
    for (const auto& d : ws.described) out += (out.empty() ? "" : ", ") + d;
    return out.empty() ? "no writer" : out;
}

writer_error set_up_writers(const std::vector<std::string>& values, writer_setup& ws,
                            std::string& error) {
    std::vector<std::string> all = values;
    if (all.empty()) all.push_back("auto");
    for (const std::string& v : all) {
        const writer_backend* b = backend_for(v);
        if (!b) {
            error = "unknown writer '" + v + "' (use";
            for (const auto& t : table) error += std::string(" ") + t.usage + ",";
            error.back() = ')';
            return writer_error::bad_value;
        }
        if (const writer_error e = b->add(v, ws, error); e != writer_error::none) return e;
    }
    ws.sim.attach_to(ws.bus);
    return writer_error::none;
}

}  // namespace pagerid
