// Emulated kernel devices for running the unchanged program: a umockdev
// testbed (a private sysfs, /dev and /proc), devices added from udev-dump
// text, ioctl handlers answered in this process, and the built program run
// as a child under the preload library so that its real open/ioctl calls
// reach those handlers.
#pragma once
#include <umockdev.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace pagerid::test {

// Answers the ioctls of one device node. handle() runs on the testbed's
// worker thread, never on the test's: it must not block, and what it shares
// with the test needs a lock.
class ioctl_device {
public:
    virtual ~ioctl_device() = default;
    // True when it completed the client (umockdev_ioctl_client_complete),
    // false to leave the request to umockdev's default answer.
    virtual bool handle(UMockdevIoctlClient* client) = 0;
};

class testbed {
public:
    // Makes the testbed under a short TMPDIR (the handlers' sockets live
    // under it, and a socket path may not pass 108 bytes).
    testbed();
    ~testbed();
    testbed(const testbed&) = delete;
    testbed& operator=(const testbed&) = delete;

    // A device from udev-dump text (P:, N:, E:, A:, H: lines). A node under
    // /dev appears only with N: NAME, E: DEVNAME=/dev/NAME and A: dev=MAJ:MIN.
    void add_from_string(const std::string& udev_dump);
    // A file anywhere in the testbed's tree, e.g. under /proc; parents made.
    void add_file(const std::string& abs_path, const std::string& content);
    void remove_file(const std::string& abs_path);
    // Answers ioctls on devnode ("/dev/parport0") with dev, which must
    // outlive the testbed.
    void attach(const std::string& devnode, ioctl_device& dev);

    // The testbed's root (its UMOCKDEV_DIR).
    std::filesystem::path root() const { return root_; }
    UMockdevTestbed* get() const { return tb_; }

    // The environment a child needs to see the testbed: the preload library,
    // UMOCKDEV_DIR, and (under AddressSanitizer) the link-order check off,
    // since the preload then comes before the sanitizer's runtime.
    std::vector<std::string> child_env() const;
    // Runs the built pagerid in dir with args under the testbed; extra env
    // entries as for run_pagerid.
    run_result run(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   std::vector<std::string> env = {}) const;

    // As run, but the child runs without root's right to open any device:
    // as an unprivileged user (nobody) when this process is root. dir is made
    // open to that user. False in skipped when it cannot be done.
    run_result run_unprivileged(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                bool& skipped) const;
    // The real file behind a node the testbed made (a pty for an ioctl
    // device), e.g. to take its permissions away.
    std::filesystem::path node_target(const std::string& devnode) const;

private:
    UMockdevTestbed* tb_ = nullptr;
    std::filesystem::path root_;
    std::vector<UMockdevIoctlBase*> handlers_;
};

// The caller's memory behind an ioctl's pointer argument, size bytes: the
// handler reads and changes data[0..size), and completing the client writes
// the changes back. Empty when it cannot be reached.
struct ioctl_data_unref {
    void operator()(UMockdevIoctlData* d) const { g_object_unref(d); }
};
using ioctl_data = std::unique_ptr<UMockdevIoctlData, ioctl_data_unref>;
ioctl_data ioctl_arg_bytes(UMockdevIoctlClient* client, std::size_t size);

}  // namespace pagerid::test
