// Any bytes as the keyboard: the whole program runs in-process on the
// simulated writer, and before every key it reads the form's invariants must
// hold (tests/soak/key_soak.hpp says which and when). A broken one aborts
// with what broke.
//
// The first byte picks the pager in the writer: blank, one with settings and
// GB2312 slogans, or none. The rest are the keys; a confirmed exit starts the
// program again with the keys that are left, on the same pager and with the
// settings file the run before may have saved.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/soak/key_soak.hpp"

using namespace pagerid;

namespace {

std::unique_ptr<soak::painter> shared_painter;
std::string workdir;

// The program reads its data files from the current directory: a private
// folder with a whole font and a slogan file, removed at exit. It is made in
// memory where the machine has a place for that: every F6 saves the settings
// file and syncs it, which on a disk costs more than all the rest an input
// does.
void make_workdir() {
    std::string tmpl = "/tmp/pagerid-fuzz-keys-XXXXXX";
    if (access("/dev/shm", W_OK | X_OK) == 0) tmpl = "/dev/shm/pagerid-fuzz-keys-XXXXXX";
    if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) {
        std::perror("pagerid fuzz: work folder");
        std::abort();
    }
    workdir = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(workdir, ec);
    });
    soak::write_bytes("hzk16", soak::patterned_font());
    const std::string slogan = soak::slogan_text();
    soak::write_bytes("slogan.txt", {slogan.begin(), slogan.end()});
    shared_painter = std::make_unique<soak::painter>();
}

}  // namespace

// A quarantine smaller than AddressSanitizer's 256 MB: every input starts the
// program afresh, and what the inputs before it freed comes back sooner and
// already mapped instead of as fresh pages. 32 MB is still many inputs' worth,
// so a use after free is found all the same.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_workdir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::remove("foreign.set");  // every input starts from the built-in settings

    const int which = data[0] % 3;
    // One machine for all inputs, made as new for each (a new one would cost
    // a new screen's memory every time).
    static soak::machine m(eeprom_93c46::blank());
    m.reset(which == 1 ? soak::good_pager() : eeprom_93c46::blank(), which != 2);
    static soak::watcher w = [] {
        soak::watcher made(m, *shared_painter);
        // The whole screen at every 32nd rest read (the cheap checks at
        // every key): a wrong pixel stays until something draws over it, so
        // it is still met, and the fuzzer runs many more inputs.
        made.full_every = 32;
        return made;
    }();
    std::size_t pos = 1;
    m.keys.source = [&]() -> std::optional<std::uint8_t> {
        if (pos >= size) return std::nullopt;
        return data[pos++];
    };
    m.keys.before_read = [&] { return w.check(); };

    for (;;) {
        w.new_run();
        const int code = m.run();
        if (code == soak::broken_status) {
            std::fprintf(stderr, "pagerid fuzz: after key %zu of %zu: %s\n", pos - 1, size - 1,
                         m.keys.broken.c_str());
            std::abort();
        }
        if (code != 0) break;  // the keys are used up
    }
    return 0;
}
