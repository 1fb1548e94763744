// pagerid probe over a made-up machine: /dev, /proc and /sys under a folder,
// as the kernel lays them out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "launcher/probe_devices.hpp"
#include "support/rig.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

struct machine {
    machine() { root = fs::absolute(dir.path()); }
    void put(const std::string& rel, std::string_view text) {
        fs::create_directories((root / rel).parent_path());
        test::write_file(root / rel, text);
    }
    // A port the kernel lists: its base address file holds the base and the
    // ECP high base, tab-separated, and devices/active the drivers using it.
    void parport(int n, unsigned base, const char* active, bool device_node = true) {
        const std::string d = "proc/sys/dev/parport/parport" + std::to_string(n);
        put(d + "/base-addr", std::to_string(base) + "\t" + std::to_string(base + 0x400) + "\n");
        put(d + "/devices/active", std::string(active) + "\n");
        if (device_node) put("dev/parport" + std::to_string(n), "");
    }
    void usb(const std::string& name, const char* vendor, const char* product, const char* serial, int bus, int devnum,
             const char* driver) {
        const std::string d = "sys/bus/usb/devices/" + name;
        put(d + "/idVendor", std::string(vendor) + "\n");
        put(d + "/idProduct", std::string(product) + "\n");
        if (serial) put(d + "/serial", std::string(serial) + "\n");
        put(d + "/busnum", std::to_string(bus) + "\n");
        put(d + "/devnum", std::to_string(devnum) + "\n");
        char node[64];
        std::snprintf(node, sizeof node, "dev/bus/usb/%03d/%03d", bus, devnum);
        put(node, "");
        if (driver) {
            fs::create_directories(root / "sys/bus/usb/drivers" / driver);
            fs::create_directories(root / d / (name + ":1.0"));
            fs::create_directory_symlink(root / "sys/bus/usb/drivers" / driver, root / d / (name + ":1.0/driver"));
        }
    }
    std::string probe(int& status) {
        std::ostringstream out;
        virtual_clock clk;
        status = probe_devices({root.string()}, clk, out);
        return out.str();
    }
    test::scoped_tempdir dir;
    fs::path root;
};

}  // namespace

TEST(Probe, ListsEveryPortWithItsBaseSlotGroupAndHolders) {
    machine m;
    m.parport(0, 0x378, "lp");
    m.parport(1, 0xD000, "none");
    m.parport(2, 0x278, "none", false);
    int status = -1;
    const std::string out = m.probe(status);
    EXPECT_EQ(status, 1) << out;
    std::istringstream lines(out);
    std::string l0, l1, l2;
    std::getline(lines, l0);
    std::getline(lines, l1);
    std::getline(lines, l2);
    EXPECT_EQ(l0.rfind("/dev/parport0: base 0x378, slot 0x378, group ", 0), 0u) << l0;
    EXPECT_NE(l0.find(", held by lp, may open: yes, writer: cannot tell ("), std::string::npos) << l0;
    EXPECT_NE(l0.find("is not a ppdev parallel port"), std::string::npos) << "a plain file is no ppdev device: " << l0;
    EXPECT_EQ(l1.rfind("/dev/parport2: base 0x278, slot 0x278, group (no such device), held by none, "
                       "may open: no (no such device)", 0),
              0u)
        << l1;
    EXPECT_EQ(l2.rfind("/dev/parport1: base 0xD000, slot none (bind it: --writer=ppdev:/dev/parport1@0x378)", 0), 0u)
        << l2;
}

TEST(Probe, AMachineWithNoPortSaysHowToLoadTheDrivers) {
    machine m;
    int status = -1;
    const std::string out = m.probe(status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("parallel ports: none (is ppdev loaded? sudo modprobe parport_pc ppdev)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("FTDI USB adapters: none (looked for 0403:6001 FT232R 0403:6014 FT232H)\n"), std::string::npos)
        << out;
}

TEST(Probe, ListsTheFtdiAdaptersWithSerialDriverAndAccess) {
    machine m;
    m.usb("1-2", "0403", "6001", "A12345", 1, 5, "ftdi_sio");
    m.usb("1-3", "0403", "6014", nullptr, 1, 7, nullptr);
    m.usb("1-4", "046d", "c52b", "NOTOURS", 1, 9, nullptr);  // a mouse receiver
    ::chmod((m.root / "dev/bus/usb/001/007").c_str(), 0);
    int status = -1;
    const std::string out = m.probe(status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("FT232R USB adapter A12345 (/dev/bus/usb/001/005): held by ftdi_sio, may open: yes, writer: "),
              std::string::npos)
        << out;
    if (::geteuid() != 0) {
        EXPECT_NE(out.find("FT232H USB adapter (no serial) (/dev/bus/usb/001/007): held by none, may open: no "
                           "(permission denied; join group "),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(out.find("NOTOURS"), std::string::npos) << out;
}
