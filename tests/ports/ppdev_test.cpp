/*
 * Tests that opening a ppdev device, turning its errors into advice, scanning for ports and
 * parsing the writer option behave as promised, without needing a real parallel port. Failures are
 * staged with temporary files, /dev/null and a fake /proc tree whose root is passed to the code
 * under test. The error, scan and option checks are tables: each row is a struct that a
 * parameterised fixture hands to one test body. The permission test forks, since it gives up
 * rights it could not take back, and the dead port fixture collects the driver's messages in a
 * temporary stream.
 */
#include "ports/ppdev_port.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/rig.hpp"

namespace pagerid {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::scoped_tempdir;
using test::write_file;

// Returns the message of an open that must fail. An unexpected success is recorded as a test
// failure but does not stop the test, so the caller's checks still run on whatever text there is.
std::string open_error(const std::string& dev) {
    std::string err;
    auto p = open_ppdev(dev, err);
    EXPECT_EQ(p, nullptr) << dev << " opened";
    return err;
}

TEST(OpenPpdev, MissingDeviceSaysToLoadTheModules) {
    scoped_tempdir tmp;
    std::string err = open_error((tmp.path() / "parport0").string());
    EXPECT_THAT(err, HasSubstr("no such device"));
    EXPECT_THAT(err, HasSubstr("sudo modprobe parport_pc ppdev"));
}

TEST(OpenPpdev, DevicesThatAreNotPpdevAreNamedAsSuch) {
    scoped_tempdir tmp;
    write_file(tmp.path() / "lp0", "");
    // One is a character device and the other a regular file, so the refusal is checked for both
    // kinds. Neither path is missing, hence the different message from a device that does not
    // exist.
    for (std::string dev : {std::string("/dev/null"), (tmp.path() / "lp0").string()}) {
        std::string err = open_error(dev);
        EXPECT_THAT(err, HasSubstr(dev + " is not a ppdev parallel port"));
        EXPECT_THAT(err, HasSubstr("USB printer adapters"));
        EXPECT_THAT(err, HasSubstr("cannot drive single lines"));
    }
}

TEST(OpenPpdev, AFolderCannotBeOpened) {
    scoped_tempdir tmp;
    EXPECT_THAT(open_error(tmp.path().string()), HasSubstr("cannot open"));
}

// A group to own the fake device that is not the "lp" the message falls back
// to, so the test sees the owner really looked up.
const group* some_group_but_lp() {
    // Group names differ between systems, so the first one present wins. Null means none exists,
    // and the caller then skips.
    for (const char* name : {"dialout", "users", "daemon", "sys", "adm"})
        if (const group* g = getgrnam(name)) return g;
    return nullptr;
}

TEST(OpenPpdev, NoPermissionNamesTheDevicesGroup) {
    const group* g = some_group_but_lp();
    if (!g) GTEST_SKIP() << "no group to give the device";
    // getgrnam may return static storage that a later group lookup overwrites, so name and id are
    // copied out before anything else runs.
    const std::string gname = g->gr_name;
    const gid_t gid = g->gr_gid;
    scoped_tempdir tmp;
    // The child may run as another user, who needs search permission on the folder to reach the
    // file at all. With it, the refusal comes from the file's own mode.
    fs::permissions(tmp.path(), fs::perms(0755));
    const std::string dev = (tmp.path() / "parport0").string();
    write_file(dev, "");
    // Others get no access under 0660, so a user who is neither the owner nor in the group is
    // refused. Setting the mode by chmod keeps the umask out of it.
    ASSERT_EQ(chmod(dev.c_str(), 0660), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Dropping root cannot be undone, so it happens in a child process and the test runner keeps
    // its rights. The message comes back through the pipe.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The order of the calls below matters: chown, setgroups and setgid need root, so setuid
        // has to come last.
        close(fds[0]);
        // As root, give the file to the group and become nobody; otherwise
        // take our own write permission away.
        bool ok = geteuid() == 0 ? chown(dev.c_str(), 0, gid) == 0 && setgroups(0, nullptr) == 0 &&
                                       setgid(65534) == 0 && setuid(65534) == 0
                                 : chmod(dev.c_str(), 0) == 0;
        // Stays in place when permission could not be taken away, and tells the parent to skip.
        std::string err = "SKIP";
        // The access check proves that the refusal is real before the open is tried. A process
        // whose privileges override file modes would pass it, and the test would then say nothing
        // about permissions.
        if (ok && access(dev.c_str(), W_OK) != 0 && errno == EACCES) open_ppdev(dev, err);
        if (write(fds[1], err.data(), err.size()) < 0) _exit(2);
        // Leaves without running the exit handlers or flushing the stdio buffers inherited from
        // the test runner, which would otherwise print its output twice.
        _exit(0);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang after the child has gone.
    close(fds[1]);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    // Reaps the child once its output has been drained, so that it does not stay behind as a
    // zombie.
    waitpid(pid, &status, 0);
    if (err == "SKIP") GTEST_SKIP() << "cannot take away permission here";
    EXPECT_THAT(err, HasSubstr("permission denied"));
    // Only root could hand the file to the chosen group. Otherwise it keeps the group it was
    // created with, so the name is left unchecked.
    if (geteuid() == 0) {
        EXPECT_THAT(err, HasSubstr("group " + gname));
        EXPECT_THAT(err, HasSubstr("sudo usermod -aG " + gname + " $USER"));
    } else {
        EXPECT_THAT(err, HasSubstr("sudo usermod -aG "));
    }
    EXPECT_THAT(err, HasSubstr("log in again"));
}

// A fake /proc tree: path under the root -> file contents.
using tree = std::map<std::string, std::string>;

void make_tree(const fs::path& root, const tree& t) {
    // Made even for an empty tree, so such a case means "no ports listed" and not "no parport
    // folder".
    fs::create_directories(root / "proc/sys/dev/parport");
    for (const auto& [path, text] : t) {
        // Keys must be relative: joining an absolute path would discard the root and write outside
        // the temporary folder.
        fs::create_directories((root / path).parent_path());
        write_file(root / path, text);
    }
}

// One failure and the advice expected for it. The name becomes part of the test name, so it must
// be unique and hold only letters, digits and underscores; each string in says must occur in the
// message.
struct error_case {
    const char* name;
    std::string dev;
    ppdev_step step;
    int err;
    tree proc;
    std::vector<std::string> says;
};

class ErrorText : public ::testing::TestWithParam<error_case> {};

TEST_P(ErrorText, TellsWhatToDo) {
    scoped_tempdir tmp;
    make_tree(tmp.path(), GetParam().proc);
    std::string m = ppdev_error_text(GetParam().dev, GetParam().step, GetParam().err,
                                     tmp.path().string());
    for (const auto& s : GetParam().says) EXPECT_THAT(m, HasSubstr(s));
}

const std::string port0 = "proc/sys/dev/parport/parport0/";
const std::string port2 = "proc/sys/dev/parport/parport2/";

// ENXIO on a claim has two readings, told apart by the tree: parport2 is listed, so it is held,
// while parport1 is absent beside parport0, so there is no such port. With "none" as the active
// device, the text runs straight on to the semicolon, without a bracketed list.
INSTANTIATE_TEST_SUITE_P(
    cases, ErrorText,
    ::testing::Values(
        error_case{"held_by_lp", "/dev/parport0", ppdev_step::claim, EBUSY,
                   {{port0 + "base-addr", "888\t1912\n"}, {port0 + "devices/active", "lp\n"}},
                   {"held by another driver (lp)", "sudo modprobe -r lp"}},
        error_case{"held_by_two", "/dev/parport2", ppdev_step::claim, ENXIO,
                   {{port2 + "base-addr", "632\n"}, {port2 + "devices/active", "lp\nplip\n"}},
                   {"held by another driver (lp, plip)", "sudo modprobe -r lp"}},
        error_case{"held_nothing_listed", "/dev/parport0", ppdev_step::claim, EBUSY,
                   {{port0 + "devices/active", "none\n"}},
                   {"held by another driver;", "sudo modprobe -r lp"}},
        error_case{"no_such_port", "/dev/parport1", ppdev_step::claim, ENXIO,
                   {{port0 + "base-addr", "888\n"}},
                   {"no port parport1", "sudo modprobe parport_pc"}},
        error_case{"no_driver_on_open", "/dev/parport0", ppdev_step::open, ENXIO, {},
                   {"sudo modprobe parport_pc ppdev"}},
        error_case{"not_ppdev", "/dev/usb/lp0", ppdev_step::claim, ENOTTY, {},
                   {"/dev/usb/lp0 is not a ppdev parallel port", "cannot drive single lines"}},
        error_case{"other_errors_are_named", "/dev/parport0", ppdev_step::claim, EIO, {},
                   {"/dev/parport0: cannot claim the port: Input/output error"}}),
    [](const auto& c) { return std::string(c.param.name); });

// A port that fails after its claim: here an fd that takes no ppdev ioctl.
struct DeadPort : ::testing::Test {
    std::FILE* err = std::tmpfile();
    // Reads the whole stream from the start. Stopping at end of file leaves the position there, so
    // later messages are appended and a second call returns old and new text together.
    std::string messages() {
        std::fflush(err);
        std::rewind(err);
        std::string s;
        for (int c; (c = std::fgetc(err)) != EOF;) s.push_back(static_cast<char>(c));
        return s;
    }
    ~DeadPort() override { std::fclose(err); }
};

// Every access whose ioctl fails throws, names the device, the register and
// the cause, and makes up no bits; the next access asks the device again.
TEST_F(DeadPort, EveryFailedAccessThrowsAndNamesTheRegister) {
    {
        // Opening /dev/null succeeds, but a ppdev ioctl on it fails with ENOTTY. The inner block
        // ends the port's life before the last check, while err is still open.
        ppdev_port p(::open("/dev/null", O_RDWR), "/dev/parport0", true, err);
        struct row {
            std::function<void()> access;
            const char* says;
        };
        // The lambdas hold p by reference, so they must run inside this block. The last row writes
        // the data register again after the other failures.
        const row rows[] = {
            {[&] { p.write(0, 0x55); }, "/dev/parport0: writing the data register failed: "},
            {[&] { (void)p.read(0); }, "/dev/parport0: reading the data register failed: "},
            {[&] { (void)p.read(1); }, "/dev/parport0: reading the status register failed: "},
            {[&] { (void)p.read(2); }, "/dev/parport0: reading the control register failed: "},
            {[&] { p.write(2, 0); }, "/dev/parport0: writing the control register failed: "},
            {[&] { p.write(0, 0xAA); }, "/dev/parport0: writing the data register failed: "},
        };
        for (const row& r : rows) {
            // Caught by hand because the text is checked as well as the type; an exception of
            // another type escapes and fails the test.
            try {
                r.access();
                ADD_FAILURE() << r.says << " did not throw";
            } catch (const port_error& e) {
                EXPECT_THAT(e.what(), HasSubstr(r.says));
                EXPECT_THAT(e.what(), HasSubstr(std::strerror(ENOTTY)));
            }
        }
        EXPECT_EQ(messages(), "") << "the failures are the caller's to report";
    }
    // The release at the end fails too and is said (closing releases all the same).
    EXPECT_THAT(messages(), HasSubstr("/dev/parport0: releasing the port failed"));
}

TEST_F(DeadPort, ThroughTheBusTheFailureReachesTheCaller) {
    // Declared before the bus, so the port outlives the bus that holds a pointer to it.
    ppdev_port p(::open("/dev/null", O_RDWR), "/dev/parport0", true, err);
    port_bus bus;
    bus.attach(1, &p);
    EXPECT_THROW(bus.outw(0x378, 0x0055), port_error);
    EXPECT_THROW((void)bus.inw(0x378), port_error);
    EXPECT_THROW((void)bus.inb(0x379), port_error);
    EXPECT_EQ(bus.inb(0x278), 0xFF) << "an empty slot still reads as nothing there";
}

TEST(ParportNumber, FromTheDeviceOrItsName) {
    // The path does not exist, so the number can only come from the name, with both digits read.
    // Since 0 is a valid port, -1 stands for none.
    EXPECT_EQ(parport_number("/nonexistent/parport12"), 12);
    EXPECT_EQ(parport_number("/nonexistent/parport0"), 0);
    EXPECT_EQ(parport_number("/dev/null"), -1);  // a character device, but not ppdev's
    EXPECT_EQ(parport_number("/nonexistent/port"), -1);
}

struct scan_case {
    const char* name;
    tree proc;
    std::vector<found_port> legacy, other;
};

class Scan : public ::testing::TestWithParam<scan_case> {};

// The vectors are compared whole, so order counts too: ports come by rising number, with 3 before
// 10, although "parport10" sorts first as text.
TEST_P(Scan, FindsThePortsByBase) {
    scoped_tempdir tmp;
    make_tree(tmp.path(), GetParam().proc);
    port_scan s = find_legacy_ports(tmp.path().string());
    EXPECT_EQ(s.legacy, GetParam().legacy);
    EXPECT_EQ(s.other, GetParam().other);
}

const std::string pp = "proc/sys/dev/parport/";

// Only the first number in base-addr counts, and it is decimal: 888 is 0x378 and gives slot 1, 632
// is 0x278 and slot 2, 956 is 0x3BC and slot 3. Other bases, such as 57344 (0xE000), go to the
// second list with slot 0. A bad entry is passed over without ending the scan, so parport2 is
// still found.
INSTANTIATE_TEST_SUITE_P(
    trees, Scan,
    ::testing::Values(
        scan_case{"none", {}, {}, {}},
        scan_case{"onboard",
                  {{pp + "parport0/base-addr", "888\t1912\n"}, {pp + "default/timeslice", "200\n"}},
                  {{0, "/dev/parport0", 0x378, 1}},
                  {}},
        scan_case{"all_three_and_pcie_cards",
                  {{pp + "parport0/base-addr", "956\n"},
                   {pp + "parport1/base-addr", "888\t1912\n"},
                   {pp + "parport2/base-addr", "632\t1656\n"},
                   {pp + "parport10/base-addr", "57344\t57352\n"},
                   {pp + "parport3/base-addr", "53248\t53256\n"}},
                  {{0, "/dev/parport0", 0x3BC, 3},
                   {1, "/dev/parport1", 0x378, 1},
                   {2, "/dev/parport2", 0x278, 2}},
                  {{3, "/dev/parport3", 0xD000, 0}, {10, "/dev/parport10", 0xE000, 0}}},
        scan_case{"unreadable_entries_skipped",
                  {{pp + "parport0/base-addr", "junk\n"},
                   {pp + "parport1/devices/active", "none\n"},
                   {pp + "parportx/base-addr", "888\n"},
                   {pp + "parport2/base-addr", "632\n"}},
                  {{2, "/dev/parport2", 0x278, 2}},
                  {}}),
    [](const auto& c) { return std::string(c.param.name); });

// Unlike the "none" case, even the parport folder is missing here, and that too must give empty
// lists.
TEST(Scan, WithoutAProcTreeFindsNothing) {
    scoped_tempdir tmp;
    port_scan s = find_legacy_ports(tmp.path().string());
    EXPECT_TRUE(s.legacy.empty());
    EXPECT_TRUE(s.other.empty());
}

struct option_case {
    const char* value;
    bool ok;
    std::string device;
    int slot;
};

class WriterOption : public ::testing::TestWithParam<option_case> {};

TEST_P(WriterOption, Parses) {
    ppdev_binding b;
    std::string err;
    const auto& c = GetParam();
    // Stops on a mismatch, since the checks below depend on the outcome, and prints the parser's
    // own message.
    ASSERT_EQ(parse_ppdev_writer(c.value, b, err), c.ok) << c.value << ": " << err;
    if (c.ok) {
        EXPECT_EQ(b.device, c.device);
        EXPECT_EQ(b.slot, c.slot);
    } else {
        EXPECT_FALSE(err.empty());
    }
}

// Without a base the slot is 1. The base follows the last @, so "/dev/odd@name@0x278" keeps the
// first @ in the device name. It needs the 0x prefix, takes hex digits in either case and must be
// one of the three legacy addresses.
INSTANTIATE_TEST_SUITE_P(
    values, WriterOption,
    ::testing::Values(option_case{"ppdev:/dev/parport0", true, "/dev/parport0", 1},
                      option_case{"ppdev:/dev/parport0@0x378", true, "/dev/parport0", 1},
                      option_case{"ppdev:/dev/parport1@0x278", true, "/dev/parport1", 2},
                      option_case{"ppdev:/dev/parport2@0x3BC", true, "/dev/parport2", 3},
                      option_case{"ppdev:/dev/parport2@0x3bc", true, "/dev/parport2", 3},
                      option_case{"ppdev:/dev/odd@name@0x278", true, "/dev/odd@name", 2},
                      option_case{"ppdev:/dev/parport3@0xD000", false, "", 0},
                      option_case{"ppdev:/dev/parport0@378", false, "", 0},
                      option_case{"ppdev:/dev/parport0@0x", false, "", 0},
                      option_case{"ppdev:/dev/parport0@", false, "", 0},
                      option_case{"ppdev:@0x278", false, "", 0},
                      option_case{"ppdev:", false, "", 0},
                      option_case{"sim", false, "", 0}));

TEST(WriterOption, ACardBaseIsRefusedWithTheSlotsToUse) {
    ppdev_binding b;
    std::string err;
    EXPECT_FALSE(parse_ppdev_writer("ppdev:/dev/parport3@0xD000", b, err));
    EXPECT_THAT(err, HasSubstr("@0xD000"));
    EXPECT_THAT(err, HasSubstr("@0x378, @0x278 or @0x3BC"));
}

}  // namespace

// Used by GoogleTest to show a port when a comparison fails. It is found through the argument's
// namespace, so it stands outside the unnamed one. The base prints in decimal: 0x378 appears as
// 888.
void PrintTo(const found_port& p, std::ostream* os) {
    *os << "{" << p.number << ", " << p.device << ", " << p.base << ", " << p.slot << "}";
}

}  // namespace pagerid
