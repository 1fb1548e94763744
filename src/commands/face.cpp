#include "commands/face.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "draw/slogan.hpp"
#include "files/byte_reader.hpp"
#include "files/files.hpp"
#include "files/save_file.hpp"
#include "session/pager_files.hpp"
#include "settings/codec.hpp"
#include "settings/settings_file.hpp"

namespace pagerid {

// The slogan lines the form would use: slogan.txt from the working folder,
// as start-up loads it (none: the lines stay empty).
void load_slogan_lines(const command_run& r, settings_record& rec) {
    file_ptr fp = r.files.open("slogan.txt", "rb");
    if (!fp) return;
    byte_reader in(::fileno(fp.get()));
    in.stop_when(r.files.read_stop());
    slogan_report report;
    rec.set_welcome(read_advert(in, r.slogan, &report));
    std::fputs(slogan_warnings(report).c_str(), stderr);
}

// Standard input as a file's bytes, at most cap + 1 (so that a longer one
// shows), every read waited for together with the run's stop.
bool read_standard_input(const run_stop& stop, std::size_t cap, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    for (;;) {
        if (stop.pending()) {
            error = "standard input: the run was asked to end while reading it";
            return false;
        }
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        const int ready = ::poll(p, stop.fd() >= 0 ? 2 : 1, 1000);
        if (ready < 0 && errno != EINTR) {
            error = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        if (ready <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            error = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        out.insert(out.end(), buf, buf + n);
        if (out.size() > cap) {
            out.resize(cap + 1);
            return true;
        }
    }
}

// A file a command word reads: by name, or standard input for "-".
bool input_bytes(const face& f, const std::string& path, std::size_t cap, const char* what,
                 std::vector<std::uint8_t>& out, std::string& error) {
    if (path == "-") return read_standard_input(f.r.stop, cap, out, error);
    file_error err;
    if (read_file_head(path, cap, out, err)) return true;
    error = std::string("cannot read the ") + what + " " + path + ": " + err.text;
    return false;
}

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

bool input_image(const face& f, const std::string& path, eeprom_image& img, std::string& error) {
    std::vector<std::uint8_t> bytes;
    return input_bytes(f, path, 129, "image", bytes, error) && image_from_bytes(bytes, input_name(path), img, error);
}

bool input_settings(const face& f, const std::string& path, settings_record& rec, std::string& error) {
    std::vector<std::uint8_t> bytes;
    eeprom_image img{};
    if (!input_bytes(f, path, settings_file_max_bytes, "settings file", bytes, error) ||
        !settings_from_bytes(bytes, input_name(path), img, error))
        return false;
    decode_image(img, rec, decoding::settings_file);
    return true;
}

// A file a command word writes: by name, or standard output for "-".
bool output_bytes(face& f, const std::string& path, const std::vector<std::uint8_t>& bytes, const char* what,
                  std::string& error) {
    if (path == "-") {
        f.out.put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;  // a failed standard output ends the run on its own
    }
    file_error err;
    if (save_file(path, bytes, err)) return true;
    error = std::string("cannot save the ") + what + " " + path + ": " + err.text;
    return false;
}

const char* read_failure_reason(const std::string& outcome) {
    if (outcome == "software version error")
        return "no menu language: mostly an all-zero read, no pager or one badly seated";
    if (outcome == "blank pager") return "an erased chip: every word reads 0xFFFF; pagerid write can write it";
    if (outcome == "no pager") return "nothing answered: the writer is empty, or the pager badly seated";
    return "the chip's words are not a pager's settings: no mark 0x5AA5";
}

void addresses_json(json_object& j, const settings_record& rec) {
    for (int k = 0; k < 4; ++k) {
        j.number("ADDRESS " + std::to_string(k + 1), rec.address[k]);
        j.flag("ADDRESS " + std::to_string(k + 1) + " ON", rec.flag(k) != 0);
    }
}

}  // namespace pagerid
