/*
 * Gathers parallel ports from a scan and FTDI adapters from sysfs, tries to open them, and hands
 * them as probe_device entries to probe_report, whose text goes to out and whose status is
 * returned. probe_parports and probe_ftdi append to one vector and park what they opened in a
 * shared opened, which must outlive the report because the entries hold plain bus pointers. A
 * device that will not open stays in the list without a bus, with a fix when one of the checks
 * matches. probe_setup skips the search and reports on the caller's bus.
 */
#include "launcher/probe_devices.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <memory>

#include "commands/probe.hpp"
#include "launcher/writers.hpp"
#include "ports/ftdi_port.hpp"
#include "ports/ppdev_port.hpp"

namespace pagerid {

namespace fs = std::filesystem;

namespace {

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// A file that is missing or unreadable gives an empty string, so callers need no check of their
// own.
std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::string group_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "(no such device)";
    // A group id with no entry in the group database is shown as its number.
    if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
    return std::to_string(st.st_gid);
}

std::string may_open(const std::string& path) {
    // Existence is tested first, since the read and write test fails for a missing node too and
    // would be reported as a permission problem.
    if (::access(path.c_str(), F_OK) != 0) return "no (no such device)";
    if (::access(path.c_str(), R_OK | W_OK) == 0) return "yes";
    return "no (permission denied; join group " + group_of(path) + ")";
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
    return out.empty() ? "none" : out;
}

// The drivers the kernel lists as using parportN.
std::vector<std::string> port_holders(const std::string& sysroot, int n) {
    std::vector<std::string> out;
    // For n = 1 this reads parport1/devices/active. When the file is absent the loop reads nothing
    // and the list stays empty, which joined prints as "none".
    std::ifstream in(sysroot + "/proc/sys/dev/parport/parport" + std::to_string(n) + "/devices/active");
    std::string name;
    while (in >> name)
        if (name != "none") out.push_back(name);
    return out;
}

// The devices opened for the report, each on a bus of its own in its slot.
struct opened {
    // Declared before buses so that it is destroyed after them: each bus was given a raw pointer
    // to its port.
    std::vector<std::unique_ptr<parallel_port>> ports;
    std::vector<std::unique_ptr<port_bus>> buses;
    // Takes ownership of the port and returns a bus pointer that stays valid while this struct
    // lives. Growth of the vectors moves only the unique_ptrs, not the buses they point to.
    port_io* put(std::unique_ptr<parallel_port> p, int slot) {
        auto bus = std::make_unique<port_bus>();
        bus->attach(slot, p.get());
        ports.push_back(std::move(p));
        buses.push_back(std::move(bus));
        return buses.back().get();
    }
};

void probe_parports(const std::string& sysroot, std::vector<probe_device>& out, opened& held) {
    const port_scan scan = find_legacy_ports(sysroot);
    std::vector<found_port> all = scan.legacy;
    all.insert(all.end(), scan.other.begin(), scan.other.end());
    if (all.empty()) {
        // A placeholder entry, so that the report still says the ports were looked for; the loop
        // below then has nothing to do.
        probe_device none;
        none.name = "parallel ports";
        none.facts = "none (is ppdev loaded? sudo modprobe parport_pc ppdev)";
        none.none = true;
        out.push_back(none);
    }
    for (const auto& p : all) {
        const std::string dev = sysroot + p.device;
        const std::vector<std::string> holders = port_holders(sysroot, p.number);
        probe_device d;
        d.name = p.device;
        // Slots count from 1 and 0 means none, hence the slot - 1 index and the hint to bind the
        // port by hand.
        d.facts = "base " + hex(p.base) + ", slot " +
                  (p.slot ? hex(port_bus::slot_base[p.slot - 1])
                          : "none (bind it: --writer=ppdev:" + p.device + "@0x378)") +
                  ", group " + group_of(dev) + ", held by " + joined(holders) + ", may open: " + may_open(dev);
        auto port = open_ppdev(dev, d.why);
        if (port) {
            // A port without a slot is probed in slot 1. That cannot clash with another port, as
            // put makes a new bus for each.
            d.bus = held.put(std::move(port), p.slot ? p.slot : 1);
        } else if (::access(dev.c_str(), F_OK) != 0) {
            // The causes are tried in order: no node, no permission, then the lp driver holding
            // the port. If none applies, fix stays empty.
            d.fix = "sudo modprobe parport_pc ppdev";
        } else if (::access(dev.c_str(), R_OK | W_OK) != 0) {
            d.fix = "sudo usermod -aG " + group_of(dev) + " \"$USER\", then log in again";
        } else if (std::find(holders.begin(), holders.end(), "lp") != holders.end()) {
            d.fix = "sudo modprobe -r lp";
        }
        out.push_back(std::move(d));
    }
}

struct usb_adapter {
    std::string name;    // the sysfs device, e.g. 1-2
    // Points into ftdi_models and is not owned.
    const ftdi_model* model = nullptr;
    std::string serial;
    std::string node;    // /dev/bus/usb/BBB/DDD
    std::vector<std::string> drivers;
};

std::vector<usb_adapter> ftdi_adapters(const std::string& sysroot) {
    std::vector<usb_adapter> out;
    std::error_code ec;
    const fs::path root = sysroot + "/sys/bus/usb/devices";
    std::vector<fs::path> devices;
    // The error_code overloads make a missing or unreadable folder end the loop instead of
    // throwing, so a machine without this tree yields no adapters.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) devices.push_back(it->path());
    // Directory order is unspecified; sorting keeps the report stable. The order is by text, so
    // 1-10 comes before 1-2.
    std::sort(devices.begin(), devices.end());
    for (const auto& d : devices) {
        unsigned vendor = 0, product = 0;
        // The ids are hex text: "0403" reads as 0x403. Entries without these files, such as
        // interfaces, leave both values at 0.
        std::istringstream(first_line(d / "idVendor")) >> std::hex >> vendor;
        std::istringstream(first_line(d / "idProduct")) >> std::hex >> product;
        const ftdi_model* model = nullptr;
        for (const auto& m : ftdi_models)
            if (m.vendor == vendor && m.product == product) model = &m;
        if (!model) continue;
        usb_adapter a;
        a.name = d.filename().string();
        a.model = model;
        a.serial = first_line(d / "serial");
        int bus = 0, dev = 0;
        std::istringstream(first_line(d / "busnum")) >> bus;
        std::istringstream(first_line(d / "devnum")) >> dev;
        char node[64];
        // Bus 1, device 5 gives /dev/bus/usb/001/005.
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, dev);
        a.node = node;
        // The drivers bound to its interfaces (ftdi_sio holds it as a serial port).
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            // For adapter 1-2 this keeps its interfaces, such as 1-2:1.0, and passes over its
            // attributes and a child device such as 1-2.3.
            if (n.rfind(a.name + ":", 0) != 0) continue;
            // An interface with no driver has no link to read. Its error goes into a separate
            // code, because the loop stops as soon as ec is set.
            std::error_code lec;
            const fs::path drv = fs::read_symlink(it->path() / "driver", lec);
            if (!lec) a.drivers.push_back(drv.filename().string());
        }
        out.push_back(std::move(a));
    }
    return out;
}

void probe_ftdi(const std::string& sysroot, clock& clk, std::vector<probe_device>& out, opened& held) {
    const auto adapters = ftdi_adapters(sysroot);
    if (adapters.empty()) {
        probe_device none;
        none.name = "FTDI USB adapters";
        none.facts = "none (looked for";
        for (const auto& m : ftdi_models) {
            char id[16];
            std::snprintf(id, sizeof id, "%04x:%04x", m.vendor, m.product);
            none.facts += std::string(" ") + id + " " + m.name;
        }
        none.facts += ")";
        none.none = true;
        out.push_back(none);
    }
    for (const auto& a : adapters) {
        probe_device d;
        d.name = std::string(a.model->name) + " USB adapter " + (a.serial.empty() ? "(no serial)" : a.serial) + " (" +
                 a.node + ")";
        d.facts = "held by " + joined(a.drivers) + ", may open: " + may_open(sysroot + a.node);
        std::string description;
        // The adapter is selected by its serial; the node serves the printed text and the access
        // checks.
        auto port = open_ftdi_writer(a.serial, clk, d.why, description);
        if (port) d.bus = held.put(std::move(port), 1);
        else if (::access((sysroot + a.node).c_str(), R_OK | W_OK) != 0)
            d.fix = "sudo udevadm control --reload-rules && sudo udevadm trigger, then plug the adapter in again "
                    "(the package's rule gives it to the user at the seat)";
        out.push_back(std::move(d));
    }
}

}  // namespace

int probe_devices(const probe_roots& roots, clock& clk, std::ostream& out, const command_options& o) {
    // Declared before devices and kept to the end of the function, so the buses are still alive
    // while probe_report uses them.
    opened held;
    std::vector<probe_device> devices;
    probe_parports(roots.sysroot, devices, held);
    probe_ftdi(roots.sysroot, clk, devices, held);
    const probe_result r = probe_report(devices, clk, o);
    out << r.text;
    out.flush();
    return r.status;
}

int probe_setup(const writer_setup& ws, port_io& io, clock& clk, std::ostream& out, const command_options& o) {
    probe_device d;
    d.name = describe_writers(ws);
    // The bus remains the caller's; nothing is opened or kept here.
    d.bus = &io;
    d.name_slot = true;
    const probe_result r = probe_report({d}, clk, o);
    out << r.text;
    out.flush();
    return r.status;
}

}  // namespace pagerid
