#include "shell/settings_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "draw/colours.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "settings/codec.hpp"
#include "settings/settings_file.hpp"
#include "shell/app.hpp"
#include "shell/pager_ops.hpp"

namespace pagerid {

namespace {

// The process umask without changing it for other threads; the umask()
// round trip is the fallback where /proc is not mounted.
mode_t current_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::write(fd, p, n);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}


}  // namespace

// Written beside the target and renamed over it, so that a failed save can
// never leave a truncated or half-written settings file behind.
bool write_settings_file(const std::string& name, const eeprom_image& img) {
    const auto bytes = settings_file_bytes(img);

    // A settings file made read-only is kept as it is, as opening it for
    // writing would have refused; a link is followed, so the file it points
    // to is replaced and the link stays.
    if (::access(name.c_str(), F_OK) == 0 && ::access(name.c_str(), W_OK) != 0) return false;
    std::string path = name;
    struct stat st{};
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(name.c_str(), nullptr);
        if (!real) return false;
        path = real;
        std::free(real);
    }

    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;

    // mkstemp makes the file 0600; give it the mode a plain create would.
    bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0 &&
              ::fchmod(fd, 0666 & ~current_umask()) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

int save_value(app& a) {
    if (refuse_unstorable(a)) return key_handled;
    encode_image(a.rec, a.eeprom, encoding::file);
    if (!write_settings_file(settings_file_name, a.eeprom)) {
        // The help line is drawn where the message goes; clear it first.
        show_message(a.form, 250, colour::yellow, "SAVE FAIL  ");
        a.con().getch();
        clear_message_area(a.form);
    }
    return key_handled;
}

int read_value(app& a) {
    // Only the current directory: the settings belong to where the user works.
    file_ptr f(std::fopen(settings_file_name, "rb"));
    if (!f) return key_handled;
    std::vector<std::uint8_t> bytes(settings_file_max_bytes);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
    bytes.resize(got);
    f.reset();

    const auto records = parse_settings_file(bytes);
    if (!records) return key_handled;
    for (std::size_t k = 0; k < records->size(); ++k) a.eeprom[k] = (*records)[k] & 0xFFFF;
    convert_eeprom(a);
    return key_handled;
}

void convert_eeprom(app& a) {
    decode_image(a.eeprom, a.rec, decoding::settings_file);
    display_all(a.form);
    a.form.fld.cur = 14;
}

}  // namespace pagerid
