// A real PC parallel port through Linux ppdev (/dev/parportN): no root, no
// direct port I/O; the device's group is enough. Plus finding the ports the
// kernel knows and reading the --writer=ppdev:DEV[@BASE] binding.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ports/port_io.hpp"

namespace pagerid {

class ppdev_port : public parallel_port {
public:
    // Takes over fd, a ppdev device already claimed; releases and closes it
    // when destroyed, and says on err when the release fails (closing the
    // device releases it all the same).
    ppdev_port(int fd, std::string dev, bool exclusive, std::FILE* err = stderr);
    ~ppdev_port() override;
    ppdev_port(const ppdev_port&) = delete;
    ppdev_port& operator=(const ppdev_port&) = delete;

    // 0 data, 1 raw status, 2 control. Each access is one ioctl; one that
    // fails throws port_error naming the device, the register and the cause,
    // and the next access tries the device again.
    std::uint8_t read(int reg) override;
    void write(int reg, std::uint8_t v) override;

    const std::string& device() const { return dev_; }
    bool exclusive() const { return exclusive_; }

private:
    void call(unsigned long request, void* arg, const char* what);

    int fd_;
    std::string dev_;
    bool exclusive_;
    std::FILE* err_;
};

// Opens and claims dev for the whole run, exclusively when no other driver
// shares the port, else shared. On failure returns null with a message that
// says what to do.
std::unique_ptr<ppdev_port> open_ppdev(const std::string& dev, std::string& error);

// The step of opening a port that failed, for ppdev_error_text.
enum class ppdev_step { open, claim };

// The message for errno err at step on dev. The /proc facts it names (is
// there such a port, which drivers hold it) are read under sysroot.
std::string ppdev_error_text(const std::string& dev, ppdev_step step, int err,
                             const std::string& sysroot = "");

// The parportN number of a ppdev device: its minor number when it is a
// character device, else the digits ending its name; -1 when neither.
int parport_number(const std::string& dev);

// A port the kernel lists under /proc/sys/dev/parport.
struct found_port {
    int number = 0;          // N of parportN
    std::string device;      // /dev/parportN
    std::uint32_t base = 0;  // I/O base address
    int slot = 0;            // 1, 2, 3 for 0x378, 0x278, 0x3BC; 0 elsewhere
    bool operator==(const found_port&) const = default;
};

struct port_scan {
    std::vector<found_port> legacy;  // at a legacy base, lowest N first
    std::vector<found_port> other;   // elsewhere (PCI/PCIe cards): bind by hand
};

// Every parportN with a readable base-addr, read under sysroot ("" = /).
port_scan find_legacy_ports(const std::string& sysroot = "");

// The slot of a legacy base address, 0 for any other.
int legacy_slot(std::uint32_t base);

struct ppdev_binding {
    std::string device;
    int slot = 1;
};

// Reads the value of --writer=ppdev:DEV[@0x378|@0x278|@0x3BC]; the slot is 1
// (0x378) when no base is given. False with a message on a bad value.
bool parse_ppdev_writer(std::string_view value, ppdev_binding& out, std::string& error);

}  // namespace pagerid
