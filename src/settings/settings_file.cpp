#include "settings/settings_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "draw/text.hpp"
#include "form/values.hpp"
#include "settings/codec.hpp"
#include "settings/pager_ops.hpp"
#include "shell/app.hpp"

namespace pagerid {

namespace {

constexpr std::size_t record_bytes = 4;
constexpr std::size_t loaded_records = 17;  // words 0..16: the settings, not the slogans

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

// Enough of the file for all 64 records even if every byte were a 0x0A
// stored as two; the loader needs only the first 17.
constexpr std::size_t max_read = 64 * record_bytes * 2 + 1;

}  // namespace

std::vector<std::uint8_t> record_stream(const eeprom_image& img) {
    std::vector<std::uint8_t> out;
    out.reserve(img.size() * record_bytes);
    for (std::uint32_t v : img)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    return out;
}

std::vector<std::uint8_t> to_text_mode(std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> out;
    out.reserve(stream.size() + stream.size() / 8);
    for (std::uint8_t b : stream) {
        if (b == 0x0A) out.push_back(0x0D);
        out.push_back(b);
    }
    return out;
}

// Only the pair the writer made is undone; a lone CR and the DOS end-of-file
// byte 0x1A are data, so every stream round-trips exactly.
std::vector<std::uint8_t> from_text_mode(std::span<const std::uint8_t> file_bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(file_bytes.size());
    for (std::size_t i = 0; i < file_bytes.size(); ++i) {
        if (file_bytes[i] == 0x0D && i + 1 < file_bytes.size() && file_bytes[i + 1] == 0x0A) continue;
        out.push_back(file_bytes[i]);
    }
    return out;
}

std::optional<std::array<std::uint32_t, 17>> parse_settings_file(
    std::span<const std::uint8_t> file_bytes) {
    const auto stream = from_text_mode(file_bytes);
    // A short file would leave settings undefined: take it as no file at all.
    if (stream.size() < loaded_records * record_bytes) return std::nullopt;
    std::array<std::uint32_t, 17> rec{};
    for (std::size_t k = 0; k < rec.size(); ++k) {
        const std::uint8_t* p = stream.data() + k * record_bytes;
        rec[k] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                 std::uint32_t(p[3]) << 24;
    }
    return rec;
}

// Written beside the target and renamed over it, so that a failed save can
// never leave a truncated or half-written settings file behind.
bool write_settings_file(const std::string& name, const eeprom_image& img) {
    const auto bytes = to_text_mode(record_stream(img));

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
    if (refuse_unstorable(a)) return 2;
    encode_image(a.rec, a.eeprom, encoding::file);
    if (!write_settings_file(settings_file_name, a.eeprom)) {
        // The help line is drawn where the message goes; clear it first.
        a.fb().putimage(8, 323, a.reg.size, 0);
        suchuhz16(a, 250, 370, 2, 1, 14, "SAVE FAIL  ");
        a.con().getch();
        a.fb().putimage(8, 323, a.reg.size, 0);
    }
    return 2;
}

int read_value(app& a) {
    // Only the current directory: the settings belong to where the user works.
    file_ptr f(std::fopen(settings_file_name, "rb"));
    if (!f) return 2;
    std::vector<std::uint8_t> bytes(max_read);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
    bytes.resize(got);
    f.reset();

    const auto records = parse_settings_file(bytes);
    if (!records) return 2;
    for (std::size_t k = 0; k < records->size(); ++k) a.eeprom[k] = (*records)[k] & 0xFFFF;
    convert_eeprom(a);
    return 2;
}

void convert_eeprom(app& a) {
    decode_image(a.eeprom, a.rec, decoding::settings_file);
    display_all(a);
    a.fld.cur = 14;
}

}  // namespace pagerid
