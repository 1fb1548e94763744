#include "devices/testbed.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pagerid::test {

namespace fs = std::filesystem;

namespace {

// GLib reads TMPDIR once, at the first g_get_tmp_dir(); the testbed's
// directory, and so every handler's socket, goes under it.
void use_short_tmpdir() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t && std::string(t).size() <= 40) return;
    setenv("TMPDIR", P_tmpdir, 1);
}

gboolean on_handle_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    return static_cast<ioctl_device*>(data)->handle(client) ? TRUE : FALSE;
}

bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace

testbed::testbed() {
    use_short_tmpdir();
    tb_ = umockdev_testbed_new();
    gchar* r = umockdev_testbed_get_root_dir(tb_);
    root_ = r;
    g_free(r);
}

testbed::~testbed() {
    for (UMockdevIoctlBase* h : handlers_) g_object_unref(h);
    // Removes the tree and stops the handlers' thread.
    g_object_unref(tb_);
}

void testbed::add_from_string(const std::string& udev_dump) {
    GError* e = nullptr;
    if (!umockdev_testbed_add_from_string(tb_, udev_dump.c_str(), &e)) {
        ADD_FAILURE() << "testbed refused the device: " << (e ? e->message : "?");
        if (e) g_error_free(e);
    }
}

void testbed::add_file(const std::string& abs_path, const std::string& content) {
    fs::path p = root_ / fs::path(abs_path).relative_path();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

void testbed::remove_file(const std::string& abs_path) {
    std::error_code ec;
    fs::remove(root_ / fs::path(abs_path).relative_path(), ec);
}

void testbed::attach(const std::string& devnode, ioctl_device& dev) {
    UMockdevIoctlBase* h = umockdev_ioctl_base_new();
    g_signal_connect(h, "handle-ioctl", G_CALLBACK(on_handle_ioctl), &dev);
    GError* e = nullptr;
    if (!umockdev_testbed_attach_ioctl(tb_, devnode.c_str(), h, &e)) {
        ADD_FAILURE() << "cannot attach to " << devnode << ": " << (e ? e->message : "?");
        if (e) g_error_free(e);
    }
    handlers_.push_back(h);
}

std::vector<std::string> testbed::child_env() const {
    std::vector<std::string> env;
    env.push_back("LD_PRELOAD=libumockdev-preload.so.0");
    env.push_back("UMOCKDEV_DIR=" + root_.string());
    if (under_address_sanitizer()) {
        const char* a = std::getenv("ASAN_OPTIONS");
        std::string opts = a ? a : "";
        if (!opts.empty()) opts += ":";
        env.push_back("ASAN_OPTIONS=" + opts + "verify_asan_link_order=0");
    }
    return env;
}

run_result testbed::run(const fs::path& dir, const std::vector<std::string>& args,
                        std::vector<std::string> env) const {
    std::vector<std::string> all = child_env();
    all.insert(all.end(), env.begin(), env.end());
    return run_pagerid(dir, args, all);
}

fs::path testbed::node_target(const std::string& devnode) const {
    std::error_code ec;
    const fs::path node = root_ / fs::path(devnode).relative_path();
    const fs::path target = fs::read_symlink(node, ec);
    return ec ? node : target;
}

run_result testbed::run_unprivileged(const fs::path& dir, const std::vector<std::string>& args,
                                     bool& skipped) const {
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    skipped = false;
    if (root) {
        // The unprivileged child must reach the testbed and the folder.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, ec);
        // The preload connects to the handlers' sockets, which needs write
        // permission on them.
        for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_socket(ec)) fs::permissions(it->path(), fs::perms::all, ec);
        ec.clear();
        fs::permissions(dir, fs::perms::all, ec);
        for (fs::path p = dir.parent_path(); !ec && p != p.root_path(); p = p.parent_path())
            if (::access(p.c_str(), X_OK) != 0) skipped = true;
        for (const auto& e : fs::directory_iterator(dir, ec))
            fs::permissions(e.path(), fs::perms::all, ec);
        if (skipped) return {};
    }
    std::vector<std::string> env = child_env();
    const pid_t pid = fork();
    if (pid == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) _exit(123);
        if (::chdir(dir.c_str()) != 0) _exit(120);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(".run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(".run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(121);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (auto& e : env) ::putenv(e.data());
        std::vector<char*> argv;
        std::string bin = PAGERID_BINARY;
        argv.push_back(bin.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        _exit(122);
    }
    return wait_pagerid(pid, dir);
}

ioctl_data ioctl_arg_bytes(UMockdevIoctlClient* client, std::size_t size) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (!arg) return nullptr;
    GError* e = nullptr;
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, size, &e);
    if (e) g_error_free(e);
    return ioctl_data(d);
}

}  // namespace pagerid::test
