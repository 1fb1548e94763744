// An emulated PC parallel port behind Linux ppdev: /dev/parportN in a
// testbed, its /proc/sys/dev/parport/parportN entries, and every ioctl
// answered from the registers of a parallel_port (say the simulated writer
// with its 93C46) as the kernel's ppdev driver answers them:
//
//   - each open file starts unregistered and unclaimed; PPCLAIM registers it
//     with the port (exclusively after PPEXCL) and claims it; a second
//     PPCLAIM on a claimed file is EINVAL;
//   - PPEXCL only before the file's first claim (EINVAL after it);
//   - every other request needs the claim: EINVAL without it; PPRELEASE
//     gives it up;
//   - an exclusive registration fails with ENXIO while another driver (lp)
//     is bound to the port; a shared claim then works, the other driver
//     being idle;
//   - PPRDATA/PPWDATA the data register, PPRSTATUS the raw status register,
//     PPRCONTROL/PPWCONTROL the four control bits the port keeps (0x0F);
//   - requests the program never issues (modes, IEEE 1284 phases, IRQs)
//     are not modelled: ENOTTY.
//
// And a fault injector: any request x any errno at its Nth call (counted
// over every open file since the device was made), once or from then on.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devices/testbed.hpp"
#include "ports/port_io.hpp"

namespace pagerid::test {

struct ppdev_fault {
    unsigned long request = 0;  // PPCLAIM, PPRSTATUS, ...
    int nth = 1;                // the call, 1 = the first
    int err = 0;                // errno it fails with
    bool from_then_on = false;  // every later call of it fails too
};

class emulated_ppdev : public ioctl_device {
public:
    // port: the registers behind the device, not owned. other_driver: a
    // driver (e.g. "lp") bound to the port, shown in devices/active.
    explicit emulated_ppdev(parallel_port& port, std::string other_driver = "");

    // Puts /dev/parportN (char 99:N) and its /proc entries into tb, base
    // the port's I/O address, and answers the node's ioctls.
    void install(testbed& tb, int n, std::uint32_t base);

    void add_fault(const ppdev_fault& f);

    // Under the device's lock: how often request was issued, how many
    // injected faults fired, and each request in order (names, for messages).
    int calls(unsigned long request) const;
    int faults_fired() const;
    bool claimed_now() const;
    std::string history_tail(std::size_t n) const;

    // The registers' owner may look at them between runs through this lock.
    std::mutex& lock() const { return mu_; }

    bool handle(UMockdevIoctlClient* client) override;

private:
    struct open_file {
        bool registered = false, exclusive = false, claimed = false;
    };
    int answer(open_file& f, unsigned long request, UMockdevIoctlClient* client, int& err);

    parallel_port& port_;
    std::string other_;
    mutable std::mutex mu_;
    std::vector<ppdev_fault> faults_;
    std::map<unsigned long, int> calls_;
    std::vector<unsigned long> history_;
    int fired_ = 0;
    int claims_held_ = 0;
};

// A short name for a ppdev request ("PPRSTATUS"), for test names and tables.
std::string ppdev_request_name(unsigned long request);

}  // namespace pagerid::test
