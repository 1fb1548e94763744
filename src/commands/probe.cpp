#include "commands/probe.hpp"

#include <cstdio>
#include <iostream>

#include "commands/output.hpp"
#include "session/session.hpp"

namespace pagerid {

namespace {

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

std::string joined(const std::vector<std::string>& v, const char* sep) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : sep) + s;
    return out;
}

}  // namespace

probe_result probe_report(const std::vector<probe_device>& devices, clock& clk, const command_options& o) {
    probe_result out;
    int answered = 0;
    bool powered_left = false;
    for (const auto& d : devices) {
        json_object j;
        j.text("command", "probe").text("device", d.name);
        if (d.none) {
            out.text += o.json ? j.text("writer", "none").text("reason", d.facts).line() : d.name + ": " + d.facts + "\n";
            continue;
        }
        if (!d.facts.empty()) j.text("facts", d.facts);
        std::string line = d.name + ": " + (d.facts.empty() ? "" : d.facts + ", ") + "writer: ";
        if (!d.bus) {
            line += "cannot tell (" + d.why + ")";
            j.text("writer", "cannot tell").text("reason", d.why);
            if (!d.fix.empty()) {
                line += "; fix: " + d.fix;
                j.text("fix", d.fix);
            }
        } else {
            const detection found = detect_only(*d.bus, clk);
            if (found.slot) {
                ++answered;
                line += "answers";
                if (d.name_slot) line += " at " + hex(port_bus::slot_base[found.slot - 1]);
                j.text("writer", "answers").text("slot", hex(port_bus::slot_base[found.slot - 1]));
            } else if (!found.port_failures.empty()) {
                // A port whose registers fail is no empty port: say how.
                line += "the port failed: " + joined(found.port_failures, "; ");
                j.text("writer", "failing").text("reason", joined(found.port_failures, "; "));
            } else {
                line += "none answers";
                j.text("writer", "none answers");
            }
            if (!found.power_down_failures.empty()) {
                line += "; powering it down failed: " + joined(found.power_down_failures, "; ");
                j.text("power_down", joined(found.power_down_failures, "; "));
            }
            if (!found.still_high.empty()) {
                // The writer left powered: the run must not end as if all
                // were well.
                powered_left = true;
                std::cerr << "pagerid: " << d.name << ": the writer may still be powered: "
                          << joined(found.still_high, ", ")
                          << " may still be high; unplug the writer before taking the pager out\n";
            }
        }
        out.text += o.json ? j.line() : line + "\n";
    }
    out.status = answered && !powered_left ? 0 : 1;
    return out;
}

}  // namespace pagerid
