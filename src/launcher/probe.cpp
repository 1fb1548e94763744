/*
 * Reports which devices could carry a writer and whether one answers there. The device probe goes
 * through the parallel ports and then the FTDI adapters found in sysfs, printing identity, holders
 * and access rights before it tries to open the device. A device that opens is put alone on a
 * temporary bus, where a short-lived pager_station runs detection; one that does not gets the
 * reason on its line and the probe goes on. The setup probe instead runs one detection over a bus
 * the caller has already filled. Both turn a count of answers into the exit status.
 */
#include "launcher/probe.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/files.hpp"
#include "launcher/writers.hpp"
#include "ports/ftdi_port.hpp"
#include "ports/ppdev_port.hpp"
#include "shell/batch.hpp"

namespace pagerid {

namespace fs = std::filesystem;

namespace {

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// A file that is missing or unreadable gives an empty string, which callers take as "no value"
// instead of handling an error.
std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

// Falls back to the bare group number when the group database has no name for it. getgrgid returns
// shared static storage, so the name is copied out at once.
std::string group_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "(no such device)";
    if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
    return std::to_string(st.st_gid);
}

// Existence is tested first so that a missing node is not reported as a permission problem.
// access() judges by the real user id, not the effective one.
std::string may_open(const std::string& path) {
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
    // A missing file yields an empty list, the same as the word "none" in it; joined() prints both
    // as "none".
    std::ifstream in(sysroot + "/proc/sys/dev/parport/parport" + std::to_string(n) + "/devices/active");
    std::string name;
    while (in >> name)
        if (name != "none") out.push_back(name);
    return out;
}

// Detection on one port alone, then the power-down: "answers" or why not.
std::string writer_answers(parallel_port& port, int slot, clock& clk) {
    // The bus gets a bare pointer and the caller keeps the port, so the port must outlive this
    // call. Catching port_error here lets a failing port end as text on its own line while the
    // remaining devices are still probed.
    port_bus bus;
    bus.attach(slot, &port);
    event_log log;
    file_store files;
    try {
        pager_station st(bus, clk, log, files, {}, nullptr);
        return st.detect_only() ? "answers" : "none answers";
    } catch (const port_error& e) {
        return std::string("the port failed: ") + e.what();
    }
}

void probe_parports(const std::string& sysroot, clock& clk, std::ostream& out, int& answered) {
    const port_scan scan = find_legacy_ports(sysroot);
    std::vector<found_port> all = scan.legacy;
    all.insert(all.end(), scan.other.begin(), scan.other.end());
    if (all.empty())
        out << "parallel ports: none (is ppdev loaded? sudo modprobe parport_pc ppdev)\n";
    for (const auto& p : all) {
        const std::string dev = sysroot + p.device;
        // Slots count from 1 and slot_base from 0, hence the minus one; slot 0 marks a port at no
        // legacy base.
        out << p.device << ": base " << hex(p.base) << ", slot "
            << (p.slot ? hex(port_bus::slot_base[p.slot - 1])
                       : "none (bind it: --writer=ppdev:" + p.device + "@0x378)")
            << ", group " << group_of(dev) << ", held by " << joined(port_holders(sysroot, p.number))
            << ", may open: " << may_open(dev) << ", writer: ";
        std::string why;
        auto port = open_ppdev(dev, why);
        if (!port) {
            out << "cannot tell (" << why << ")\n";
            continue;
        }
        // A port without a slot is tried in slot 1. Nothing can clash there, since
        // writer_answers() gives the port a bus to itself.
        const std::string w = writer_answers(*port, p.slot ? p.slot : 1, clk);
        if (w == "answers") ++answered;
        out << w << "\n";
    }
}

struct usb_adapter {
    std::string name;    // the sysfs device, e.g. 1-2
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
    // With the error_code overloads a missing USB folder gives an empty list, not an exception.
    // Directory order is unspecified, so the paths are sorted to keep the report stable; the order
    // is by text, with 1-10 before 1-2.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) devices.push_back(it->path());
    std::sort(devices.begin(), devices.end());
    for (const auto& d : devices) {
        unsigned vendor = 0, product = 0;
        // sysfs writes the ids in hex without a prefix: "0403" reads as 0x403. Entries without
        // these files, such as interfaces, leave 0 and drop out when no model matches.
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
        // usbfs pads both numbers to three digits: bus 1, device 7 becomes /dev/bus/usb/001/007.
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, dev);
        a.node = node;
        // The drivers bound to its interfaces (ftdi_sio holds it as a serial port).
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            // Interfaces of 1-2 are named like 1-2:1.0. The colon in the prefix keeps out other
            // entries, such as a device 1-2.3 behind a hub.
            if (n.rfind(a.name + ":", 0) != 0) continue;
            // An interface with no driver has no link to read. Its error goes into a separate code
            // because a set ec would end the loop before the remaining interfaces.
            std::error_code lec;
            const fs::path drv = fs::read_symlink(it->path() / "driver", lec);
            if (!lec) a.drivers.push_back(drv.filename().string());
        }
        out.push_back(std::move(a));
    }
    return out;
}

void probe_ftdi(const std::string& sysroot, clock& clk, std::ostream& out, int& answered) {
    const auto adapters = ftdi_adapters(sysroot);
    if (adapters.empty()) {
        out << "FTDI USB adapters: none (looked for";
        for (const auto& m : ftdi_models) {
            char id[16];
            std::snprintf(id, sizeof id, "%04x:%04x", m.vendor, m.product);
            out << " " << id << " " << m.name;
        }
        out << ")\n";
    }
    for (const auto& a : adapters) {
        out << a.model->name << " USB adapter " << (a.serial.empty() ? "(no serial)" : a.serial) << " (" << a.node
            << "): held by " << joined(a.drivers) << ", may open: " << may_open(sysroot + a.node) << ", writer: ";
        std::string why, description;
        auto port = open_ftdi_writer(a.serial, clk, why, description);
        if (!port) {
            out << "cannot tell (" << why << ")\n";
            continue;
        }
        const std::string w = writer_answers(*port, 1, clk);
        if (w == "answers") ++answered;
        out << w << "\n";
    }
}

}  // namespace

// Both halves add to one count, so a single answer on either kind of device is enough for 0.
int probe_devices(const probe_roots& roots, clock& clk, std::ostream& out) {
    int answered = 0;
    probe_parports(roots.sysroot, clk, out, answered);
    probe_ftdi(roots.sysroot, clk, out, answered);
    out.flush();
    return answered ? 0 : 1;
}

int probe_setup(const writer_setup& ws, port_io& io, clock& clk, event_log& log, file_store& files,
                std::ostream& out) {
    int answered = 0;
    try {
        pager_station st(io, clk, log, files, {}, nullptr);
        const bool found = st.detect_only();
        out << describe_writers(ws) << ": writer: ";
        if (found) {
            ++answered;
            // The slot is read only after a successful detection, because it is used as an index
            // less one: slot 1 reads slot_base[0].
            out << "answers at " << hex(port_bus::slot_base[st.writer_slot() - 1]) << "\n";
        } else {
            out << "none answers\n";
        }
    } catch (const port_error& e) {
        out << describe_writers(ws) << ": the port failed: " << e.what() << "\n";
    }
    out.flush();
    return answered ? 0 : 1;
}

}  // namespace pagerid
