/*
 * Opens, claims and drives a Linux parallel port through ppdev ioctls, and turns failures to open
 * or claim it into messages that suggest a remedy. open_ppdev hands a claimed descriptor to a
 * ppdev_port, whose register accesses go through call and throw port_error on failure; the
 * destructor gives the port back. find_legacy_ports reads the kernel's port list from /proc, and
 * parse_ppdev_writer turns an option value into a device and slot. Both use legacy_slot, so they
 * agree on which bases count.
 */
#include "ports/ppdev_port.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/major.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pagerid {

namespace fs = std::filesystem;

ppdev_port::ppdev_port(int fd, std::string dev, bool exclusive, std::FILE* err)
    : fd_(fd), dev_(std::move(dev)), exclusive_(exclusive), err_(err) {}

ppdev_port::~ppdev_port() {
    if (fd_ < 0) return;
    // Closing the device releases the port even when PPRELEASE fails.
    if (ioctl(fd_, PPRELEASE) != 0 && err_) {
        // The text is built before close, which may overwrite errno. A failure is only printed
        // here, since a destructor must not throw.
        std::fprintf(err_, "pagerid: %s: releasing the port failed: %s\n", dev_.c_str(),
                     std::strerror(errno));
        std::fflush(err_);
    }
    ::close(fd_);
}

void ppdev_port::call(unsigned long request, void* arg, const char* what) {
    if (ioctl(fd_, request, arg) == 0) return;
    throw port_error(dev_ + ": " + what + " failed: " + std::strerror(errno));
}

std::uint8_t ppdev_port::read(int reg) {
    // The zero never reaches the caller as data: a failed ioctl throws out of call before the
    // return.
    unsigned char v = 0;
    switch (reg) {
    case 0:
        call(PPRDATA, &v, "reading the data register");
        return v;
    case 1:
        call(PPRSTATUS, &v, "reading the status register");
        return v;
    case 2:
        call(PPRCONTROL, &v, "reading the control register");
        return v;
    default:
        // A register number outside 0 to 2 reads as 0xFF without touching the device, like an
        // empty address on port_bus.
        return 0xFF;
    }
}

void ppdev_port::write(int reg, std::uint8_t v) {
    unsigned char b = v;
    switch (reg) {
    case 0:
        call(PPWDATA, &b, "writing the data register");
        break;
    case 2:
        call(PPWCONTROL, &b, "writing the control register");
        break;
    default:
        // The status register has only inputs: a write to it goes nowhere.
        break;
    }
}

namespace {

// The result goes into the permission advice: the owning group's name, its number as text when the
// group has no name, or lp when the device cannot be examined.
std::string group_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "lp";
    if (const group* g = getgrgid(st.st_gid)) return g->gr_name;
    return std::to_string(st.st_gid);
}

std::string proc_port_dir(const std::string& sysroot, int n) {
    return sysroot + "/proc/sys/dev/parport/parport" + std::to_string(n);
}

// The drivers listed as using port n ("none" when idle).
std::vector<std::string> active_drivers(const std::string& sysroot, int n) {
    std::vector<std::string> out;
    std::ifstream in(proc_port_dir(sysroot, n) + "/devices/active");
    std::string name;
    // An active file that cannot be opened makes the first extraction fail, so the list is simply
    // empty.
    while (in >> name)
        if (name != "none") out.push_back(name);
    return out;
}

const char* modules_hint = "load the parallel port drivers: sudo modprobe parport_pc ppdev";

}  // namespace

// The device numbers come first, so a ppdev node under another name still gives its port. The
// fallback counts back over trailing digits: parport12 stops at index 7 and gives 12. At most six
// digits are accepted, which keeps stoi within int.
int parport_number(const std::string& dev) {
    struct stat st {};
    if (::stat(dev.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == PP_MAJOR)
        return static_cast<int>(minor(st.st_rdev));
    std::string name = fs::path(dev).filename().string();
    std::size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
    if (i == name.size() || name.size() - i > 6) return -1;
    return std::stoi(name.substr(i));
}

// An errno with advice of its own returns from inside the switch; the others break out to the
// general text at the end.
std::string ppdev_error_text(const std::string& dev, ppdev_step step, int err,
                             const std::string& sysroot) {
    std::ostringstream m;
    if (step == ppdev_step::open) {
        switch (err) {
        case ENOENT:
            m << dev << ": no such device; " << modules_hint;
            return m.str();
        case ENXIO:
        case ENODEV:
            m << dev << ": no driver behind the device; " << modules_hint;
            return m.str();
        case EACCES:
        case EPERM: {
            std::string g = group_of(dev);
            m << dev << ": permission denied; ";
            if (g == "root")
                m << "the device is for root only: give it to group lp with a udev rule "
                     "(KERNEL==\"parport[0-9]*\", GROUP=\"lp\", MODE=\"0660\"), then add "
                     "yourself to lp";
            else
                m << "the device belongs to group " << g << ": add yourself to it with "
                  << "sudo usermod -aG " << g << " $USER, then log in again";
            return m.str();
        }
        default:
            break;
        }
    } else {
        switch (err) {
        // The open succeeded but the device does not accept the ppdev requests, so it is some
        // other kind of device.
        case ENOTTY:
        case EINVAL:
            m << dev << " is not a ppdev parallel port (/dev/parportN); USB printer adapters "
                        "such as /dev/usb/lp0 cannot drive single lines";
            return m.str();
        case ENXIO:
        case EBUSY: {
            // These errors can mean an absent port or a busy one, and the /proc directory decides.
            // For parport0 without its directory the advice is to load parport_pc; when the number
            // is unknown (-1) the check is skipped and the port is reported as held.
            int n = parport_number(dev);
            if (n >= 0 && !fs::exists(proc_port_dir(sysroot, n))) {
                m << dev << ": the kernel has no port parport" << n
                  << "; load the port driver: sudo modprobe parport_pc";
                return m.str();
            }
            m << dev << ": the port is held by another driver";
            std::vector<std::string> act;
            if (n >= 0) act = active_drivers(sysroot, n);
            if (!act.empty()) {
                m << " (";
                for (std::size_t i = 0; i < act.size(); ++i) m << (i ? ", " : "") << act[i];
                m << ")";
            }
            m << "; if it is the lp printer driver, unload it: sudo modprobe -r lp";
            return m.str();
        }
        default:
            break;
        }
    }
    m << dev << ": " << (step == ppdev_step::open ? "cannot open" : "cannot claim the port")
      << ": " << std::strerror(err);
    return m.str();
}

// Tries an exclusive claim, then a shared one. A successful claim passes the descriptor to the
// returned ppdev_port; a failed claim closes it here.
std::unique_ptr<ppdev_port> open_ppdev(const std::string& dev, std::string& error) {
    int fd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = ppdev_error_text(dev, ppdev_step::open, errno);
        return nullptr;
    }
    // Exclusive first, so no printer driver can touch the lines mid-command.
    // PPEXCL sticks to the open file, so a refused exclusive claim needs a
    // fresh open for the shared one.
    if (ioctl(fd, PPEXCL) == 0 && ioctl(fd, PPCLAIM) == 0)
        return std::make_unique<ppdev_port>(fd, dev, true);
    // Saved before close can change it. It belongs to whichever of the two ioctls failed, as
    // PPCLAIM is not tried after a failed PPEXCL.
    int e = errno;
    ::close(fd);
    // Only these two errors can come from refused exclusivity; with another one a shared claim is
    // not attempted.
    if (e != ENXIO && e != EBUSY) {
        error = ppdev_error_text(dev, ppdev_step::claim, e);
        return nullptr;
    }
    fd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = ppdev_error_text(dev, ppdev_step::open, errno);
        return nullptr;
    }
    if (ioctl(fd, PPCLAIM) == 0) return std::make_unique<ppdev_port>(fd, dev, false);
    e = errno;
    ::close(fd);
    error = ppdev_error_text(dev, ppdev_step::claim, e);
    return nullptr;
}

int legacy_slot(std::uint32_t base) {
    for (int i = 0; i < 3; ++i)
        if (base == port_bus::slot_base[i]) return i + 1;
    return 0;
}

port_scan find_legacy_ports(const std::string& sysroot) {
    std::vector<found_port> all;
    // With the error code overloads a missing directory ends the loop at once and gives an empty
    // scan instead of an exception.
    std::error_code ec;
    for (fs::directory_iterator it(sysroot + "/proc/sys/dev/parport", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Accepts parport followed by one to six digits, which skips entries such as default and
        // keeps the stoi below in range. The length test comes first, so begin() + 7 stays inside
        // the name.
        if (name.size() <= 7 || name.compare(0, 7, "parport") != 0 || name.size() > 13 ||
            !std::all_of(name.begin() + 7, name.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        std::ifstream in(it->path() / "base-addr");
        // The file holds the base and the ECP high base; the first is the port.
        unsigned long base = 0;
        // The number is read as decimal: 888 is 0x378 and gives slot 1. Bases beyond the 16-bit
        // I/O space are dropped.
        if (!(in >> base) || base > 0xFFFF) continue;
        found_port p;
        p.number = std::stoi(name.substr(7));
        p.device = "/dev/parport" + std::to_string(p.number);
        p.base = static_cast<std::uint32_t>(base);
        p.slot = legacy_slot(p.base);
        all.push_back(std::move(p));
    }
    // Directory order is unspecified. Sorting by number, not name, puts parport2 before parport10,
    // and the split below keeps that order in both lists.
    std::sort(all.begin(), all.end(),
              [](const found_port& a, const found_port& b) { return a.number < b.number; });
    port_scan scan;
    for (auto& p : all) (p.slot ? scan.legacy : scan.other).push_back(std::move(p));
    return scan;
}

bool parse_ppdev_writer(std::string_view value, ppdev_binding& out, std::string& error) {
    constexpr std::string_view prefix = "ppdev:";
    const char* usage = "use ppdev:DEV[@0x378|@0x278|@0x3BC], e.g. ppdev:/dev/parport0@0x278";
    if (value.substr(0, prefix.size()) != prefix) {
        error = std::string("not a ppdev writer: ") + usage;
        return false;
    }
    std::string_view rest = value.substr(prefix.size());
    std::string_view dev = rest;
    int slot = 1;
    // The last @ separates the base, so a device path may contain one itself if a base follows:
    // /dev/a@b@0x278 gives /dev/a@b and slot 2.
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        dev = rest.substr(0, at);
        std::string_view b = rest.substr(at + 1);
        std::uint32_t base = 0;
        // One to four digits must follow 0x, so base cannot overflow. 0x3BC builds up as 3, 59,
        // 956, which is slot 3.
        bool ok = b.size() > 2 && b.size() <= 6 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X');
        for (std::size_t i = 2; ok && i < b.size(); ++i) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(b[i])));
            if (c >= '0' && c <= '9') base = base * 16 + static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') base = base * 16 + static_cast<std::uint32_t>(c - 'a' + 10);
            else ok = false;
        }
        // Malformed text and a well-formed base outside the three slots both become 0 and share
        // one message.
        slot = ok ? legacy_slot(base) : 0;
        if (slot == 0) {
            error = std::string("@").append(b).append(
                " is not a slot the system probes: use @0x378, @0x278 or @0x3BC");
            return false;
        }
    }
    if (dev.empty()) {
        error = std::string("no device given: ") + usage;
        return false;
    }
    // Written only once every check has passed, so a rejected value leaves out unchanged.
    out.device = std::string(dev);
    out.slot = slot;
    return true;
}

}  // namespace pagerid
