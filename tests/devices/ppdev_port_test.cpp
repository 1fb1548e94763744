// In this process, under the preload: the emulated port answers as the
// kernel's ppdev does, and the ppdev backend against it — every failed ioctl
// a port_error that names the register and the cause, the next access asking
// the device again; claims refused or held named as such.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "devices/ppdev_bench.hpp"
#include "ports/ppdev_port.hpp"

using namespace pagerid;
using test::ppdev_bench;
using ::testing::HasSubstr;

namespace {

// One open file of the emulated device, closed at the end.
struct raw_fd {
    raw_fd() : fd(::open("/dev/parport0", O_RDWR | O_CLOEXEC)) {}
    ~raw_fd() {
        if (fd >= 0) ::close(fd);
    }
    // errno of the request, 0 when it worked.
    int call(unsigned long request, void* arg = nullptr) const {
        return ::ioctl(fd, request, arg) == 0 ? 0 : errno;
    }
    int fd;
};

}  // namespace

// The kernel's rules, as the double must keep them for the backend's calls
// to mean anything: claim first, PPEXCL only before the first claim.
TEST(EmulatedPpdev, KeepsTheKernelsClaimRules) {
    ppdev_bench b;
    raw_fd f;
    ASSERT_GE(f.fd, 0) << std::strerror(errno);
    unsigned char v = 0;
    EXPECT_EQ(f.call(PPRSTATUS, &v), EINVAL) << "no claim yet";
    EXPECT_EQ(f.call(PPWDATA, &v), EINVAL);
    EXPECT_EQ(f.call(PPRELEASE), EINVAL) << "nothing to release";
    EXPECT_EQ(f.call(PPEXCL), 0);
    EXPECT_EQ(f.call(PPCLAIM), 0);
    EXPECT_EQ(f.call(PPCLAIM), EINVAL) << "already claimed";
    EXPECT_EQ(f.call(PPEXCL), EINVAL) << "too late once claimed";
    EXPECT_EQ(f.call(PPRELEASE), 0);
    EXPECT_EQ(f.call(PPEXCL), EINVAL) << "too late after the first claim, even released";
    EXPECT_EQ(f.call(PPRDATA, &v), EINVAL) << "released";
    EXPECT_EQ(f.call(_IO(PP_IOCTL, 0x7F)), EINVAL) << "unclaimed first";
    EXPECT_EQ(f.call(PPCLAIM), 0);
    EXPECT_EQ(f.call(_IO(PP_IOCTL, 0x7F)), ENOTTY);
}

// The registers are the writer's: the data latch reads back, D0 comes back
// on status bit 4, the control register keeps its four bits.
TEST(EmulatedPpdev, AnswersFromTheWritersRegisters) {
    ppdev_bench b;
    raw_fd f;
    ASSERT_EQ(f.call(PPCLAIM), 0);
    unsigned char v = 0x55, got = 0;
    EXPECT_EQ(f.call(PPWDATA, &v), 0);
    EXPECT_EQ(f.call(PPRDATA, &got), 0);
    EXPECT_EQ(got, 0x55);
    EXPECT_EQ(f.call(PPRSTATUS, &got), 0);
    EXPECT_EQ(got & 0x10, 0x10) << "D0 high";
    v = 0x54;
    EXPECT_EQ(f.call(PPWDATA, &v), 0);
    EXPECT_EQ(f.call(PPRSTATUS, &got), 0);
    EXPECT_EQ(got & 0x10, 0) << "D0 low";
    v = 0xFA;
    EXPECT_EQ(f.call(PPWCONTROL, &v), 0);
    EXPECT_EQ(f.call(PPRCONTROL, &got), 0);
    EXPECT_EQ(got, 0x0A);
}

// With the printer driver bound, an exclusive claim fails with ENXIO and a
// shared one works; the backend then runs shared.
TEST(EmulatedPpdev, ABoundPrinterDriverRefusesTheExclusiveClaimOnly) {
    ppdev_bench b({}, {}, "lp");
    {
        raw_fd f;
        EXPECT_EQ(f.call(PPEXCL), 0);
        EXPECT_EQ(f.call(PPCLAIM), ENXIO);
    }
    std::string error;
    auto p = open_ppdev("/dev/parport0", error);
    ASSERT_NE(p, nullptr) << error;
    EXPECT_FALSE(p->exclusive());
}

TEST(EmulatedPpdev, AFreePortIsClaimedExclusively) {
    ppdev_bench b;
    std::string error;
    auto p = open_ppdev("/dev/parport0", error);
    ASSERT_NE(p, nullptr) << error;
    EXPECT_TRUE(p->exclusive());
    EXPECT_TRUE(b.dev.claimed_now());
    p.reset();
    EXPECT_FALSE(b.dev.claimed_now()) << "released when the port goes";
}

// Every register access x errno: the access throws, names the device, the
// register and the cause, makes up no value, and the next access works.
TEST(PpdevPortOnTheDevice, EveryFailedIoctlIsAPortErrorAndTheNextAccessWorks) {
    struct access {
        unsigned long request;
        const char* says;
        std::function<void(ppdev_port&)> run;
    };
    const access accesses[] = {
        {PPRDATA, "reading the data register", [](ppdev_port& p) { (void)p.read(0); }},
        {PPRSTATUS, "reading the status register", [](ppdev_port& p) { (void)p.read(1); }},
        {PPRCONTROL, "reading the control register", [](ppdev_port& p) { (void)p.read(2); }},
        {PPWDATA, "writing the data register", [](ppdev_port& p) { p.write(0, 0x55); }},
        {PPWCONTROL, "writing the control register", [](ppdev_port& p) { p.write(2, 0x04); }},
    };
    for (const int err : {EIO, ENODEV, ENXIO, EINVAL, EINTR}) {
        for (const access& a : accesses) {
            SCOPED_TRACE(test::ppdev_request_name(a.request) + " " + std::strerror(err));
            ppdev_bench b;
            std::string error;
            auto p = open_ppdev("/dev/parport0", error);
            ASSERT_NE(p, nullptr) << error;
            p->write(0, 0xF1);
            b.dev.add_fault({a.request, b.dev.calls(a.request) + 1, err});
            try {
                a.run(*p);
                ADD_FAILURE() << "no port_error";
            } catch (const port_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("/dev/parport0: ") + a.says + " failed: " + std::strerror(err));
            }
            EXPECT_EQ(b.dev.faults_fired(), 1);
            EXPECT_NO_THROW(a.run(*p)) << "the port is asked again";
            EXPECT_EQ(p->read(0) & 0xF0, a.request == PPWDATA ? 0x50 : 0xF0)
                << "a failed write changed nothing, the next one went through";
        }
    }
}

// Opening: a refused or held claim is named, with what to do.
TEST(PpdevPortOnTheDevice, RefusedAndHeldClaimsAreNamed) {
    struct row {
        const char* what;
        const char* other_driver;
        test::ppdev_fault fault;
        const char* says;
    };
    const row rows[] = {
        {"refused", "", {PPCLAIM, 1, EIO, true}, "/dev/parport0: cannot claim the port: Input/output error"},
        {"held, exclusive and shared", "lp", {PPCLAIM, 1, EBUSY, true},
         "/dev/parport0: the port is held by another driver (lp); if it is the lp printer driver, unload it"},
        {"held by a driver not named", "", {PPCLAIM, 1, EBUSY, true},
         "/dev/parport0: the port is held by another driver; if it is the lp printer driver"},
        {"ENXIO on both claims", "", {PPCLAIM, 1, ENXIO, true},
         "/dev/parport0: the port is held by another driver; if it is the lp printer driver"},
        {"not a ppdev port", "", {PPEXCL, 1, ENOTTY, true}, "/dev/parport0 is not a ppdev parallel port"},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.what);
        ppdev_bench b({}, {}, rw.other_driver);
        b.dev.add_fault(rw.fault);
        std::string error;
        auto p = open_ppdev("/dev/parport0", error);
        EXPECT_EQ(p, nullptr);
        EXPECT_THAT(error, HasSubstr(rw.says));
        EXPECT_FALSE(b.dev.claimed_now());
    }
}
