#include "devices/testbed.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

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

ioctl_data ioctl_arg_bytes(UMockdevIoctlClient* client, std::size_t size) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (!arg) return nullptr;
    GError* e = nullptr;
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, size, &e);
    if (e) g_error_free(e);
    return ioctl_data(d);
}

}  // namespace pagerid::test
