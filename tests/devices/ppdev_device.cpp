/*
 * Emulates a parallel port node inside a umockdev testbed. install describes the device and
 * attaches this object to it; each ioctl then arrives in handle, which counts it, looks for a
 * matching injected fault and otherwise lets answer carry it out on the registers of port_. Claim
 * state belongs to one open file and hangs on its client object, while faults, counters and
 * history are shared by all open files and guarded by mu_.
 */
#include "devices/ppdev_device.hpp"

#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <sstream>

namespace pagerid::test {

std::string ppdev_request_name(unsigned long r) {
    switch (r) {
    case PPCLAIM: return "PPCLAIM";
    case PPRELEASE: return "PPRELEASE";
    case PPEXCL: return "PPEXCL";
    case PPYIELD: return "PPYIELD";
    case PPRDATA: return "PPRDATA";
    case PPWDATA: return "PPWDATA";
    case PPRSTATUS: return "PPRSTATUS";
    case PPRCONTROL: return "PPRCONTROL";
    case PPWCONTROL: return "PPWCONTROL";
    case PPFCONTROL: return "PPFCONTROL";
    case PPDATADIR: return "PPDATADIR";
    case PPSETMODE: return "PPSETMODE";
    case PPGETMODE: return "PPGETMODE";
    default: {
        std::ostringstream s;
        s << "ioctl 0x" << std::hex << r;
        return s.str();
    }
    }
}

emulated_ppdev::emulated_ppdev(parallel_port& port, std::string other_driver)
    : port_(port), other_(std::move(other_driver)) {}

void emulated_ppdev::install(testbed& tb, int n, std::uint32_t base) {
    const std::string name = "parport" + std::to_string(n);
    std::ostringstream dump;
    dump << "P: /devices/platform/parport_pc.956/ppdev/" << name << "\n"
         << "N: " << name << "\n"
         << "E: DEVNAME=/dev/" << name << "\n"
         << "E: MAJOR=99\nE: MINOR=" << n << "\n"
         << "E: SUBSYSTEM=ppdev\n"
         << "A: dev=99:" << n << "\n";
    tb.add_from_string(dump.str());
    // The values are written in decimal: base 0x378 gives 888, a tab and 1912.
    const std::string proc = "/proc/sys/dev/parport/" + name;
    // base-addr holds the base and the ECP high base (base + 0x400).
    tb.add_file(proc + "/base-addr", std::to_string(base) + "\t" + std::to_string(base + 0x400) + "\n");
    tb.add_file(proc + "/devices/active", (other_.empty() ? std::string("none") : other_) + "\n");
    tb.attach("/dev/" + name, *this);
}

void emulated_ppdev::add_fault(const ppdev_fault& f) {
    std::lock_guard<std::mutex> g(mu_);
    faults_.push_back(f);
}

// Calls that failed, injected or not, are counted too, so calls(r) + 1 is the nth that hits the
// next call of r.
int emulated_ppdev::calls(unsigned long request) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = calls_.find(request);
    return it == calls_.end() ? 0 : it->second;
}

int emulated_ppdev::faults_fired() const {
    std::lock_guard<std::mutex> g(mu_);
    return fired_;
}

bool emulated_ppdev::claimed_now() const {
    std::lock_guard<std::mutex> g(mu_);
    return claims_held_ > 0;
}

std::string emulated_ppdev::history_tail(std::size_t n) const {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    // Clamped because the subtraction is unsigned: 5 entries with n = 2 start at index 3, with n =
    // 9 at 0 instead of wrapping round.
    std::size_t from = history_.size() > n ? history_.size() - n : 0;
    for (std::size_t i = from; i < history_.size(); ++i) out += ppdev_request_name(history_[i]) + " ";
    return out;
}

bool emulated_ppdev::handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    // Null on a client's first ioctl; the state made then is deleted by the callback when the
    // client object drops its data.
    auto* f = static_cast<open_file*>(g_object_get_data(G_OBJECT(client), "pagerid-ppdev"));
    if (!f) {
        f = new open_file;
        g_object_set_data_full(G_OBJECT(client), "pagerid-ppdev", f,
                               [](gpointer p) { delete static_cast<open_file*>(p); });
    }
    int err = 0;
    int result = 0;
    {
        std::lock_guard<std::mutex> g(mu_);
        const int nth = ++calls_[request];
        history_.push_back(request);
        bool injected = false;
        for (const ppdev_fault& fl : faults_) {
            // With nth = 3 the fault hits call 3 alone, or calls 3, 4, 5 and so on with
            // from_then_on. The first match in the order added wins, so one call fires at most one
            // fault.
            if (fl.request == request && (nth == fl.nth || (fl.from_then_on && nth > fl.nth))) {
                injected = true;
                err = fl.err;
                ++fired_;
                break;
            }
        }
        // An injected fault skips answer, so neither the registers nor the claim state change.
        result = injected ? -1 : answer(*f, request, client, err);
    }
    umockdev_ioctl_client_complete(client, result, err);
    return true;
}

// Runs with mu_ already held by handle and must not lock it again, as std::mutex is not recursive.
// Returns 0, or -1 with err set.
int emulated_ppdev::answer(open_file& f, unsigned long request, UMockdevIoctlClient* client, int& err) {
    auto fail = [&err](int e) {
        err = e;
        return -1;
    };
    switch (request) {
    case PPCLAIM:
        if (f.claimed) return fail(EINVAL);
        if (!f.registered) {
            // exclusive is never cleared, so after this failure a shared claim needs a newly
            // opened file.
            if (f.exclusive && !other_.empty()) return fail(ENXIO);
            f.registered = true;
        }
        f.claimed = true;
        ++claims_held_;
        return 0;
    case PPEXCL:
        if (f.registered || f.claimed) return fail(EINVAL);
        f.exclusive = true;
        return 0;
    default:
        break;
    }
    // This stands before the second switch so that even an unknown request gets EINVAL while
    // unclaimed and ENOTTY only once claimed.
    if (!f.claimed) return fail(EINVAL);
    switch (request) {
    case PPRELEASE:
        // registered stays set, which is why PPEXCL is still refused after a release.
        f.claimed = false;
        --claims_held_;
        return 0;
    case PPRDATA:
    case PPRSTATUS:
    case PPRCONTROL: {
        ioctl_data d = ioctl_arg_bytes(client, 1);
        if (!d) return fail(EFAULT);
        std::uint8_t v = 0;
        try {
            // Offsets 0, 1 and 2 are data, status and control. Only control is masked, on reads
            // and writes alike: 0xFA becomes 0x0A.
            if (request == PPRDATA) v = port_.read(0);
            else if (request == PPRSTATUS) v = port_.read(1);
            else v = static_cast<std::uint8_t>(port_.read(2) & 0x0F);
        } catch (const port_error&) {
            // The exception ends here as a failed ioctl, and the caller's byte has not been
            // touched.
            return fail(EIO);
        }
        d->data[0] = v;
        return 0;
    }
    case PPWDATA:
    case PPWCONTROL: {
        ioctl_data d = ioctl_arg_bytes(client, 1);
        if (!d) return fail(EFAULT);
        const std::uint8_t v = d->data[0];
        try {
            if (request == PPWDATA) port_.write(0, v);
            else port_.write(2, static_cast<std::uint8_t>(v & 0x0F));
        } catch (const port_error&) {
            return fail(EIO);
        }
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

}  // namespace pagerid::test
