#include "support/rig.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "draw/frames.hpp"
#include "link/link.hpp"
#include "shell/shell.hpp"

namespace pagerid::test {

rig::rig(std::string_view script) { keys(script); }

rig::~rig() {
    for (int slot = 1; slot <= 3; ++slot) bus.attach(slot, nullptr);
}

void rig::keys(std::string_view script) {
    std::vector<std::uint8_t> bytes;
    std::string err;
    if (!parse_key_script(script, bytes, err)) throw std::invalid_argument(err);
    keyq.append(bytes);
}

void rig::plug_writer(parallel_port& writer) {
    bus.attach(1, &writer);
    // As start-up does it: find the writer, then power it.
    s.find_writer();
    if (a.lpt.lpt_num != 1) throw std::logic_error("the writer plugged into the first port was not found");
    s.power_up();
}

namespace {
word_done squares(rig& r) {
    return [&r](int j) { progress_square(r.fb, j); };
}
}  // namespace

void eeprd(rig& r) {
    auto w = r.s.writer();
    pagerid::eeprd(w, r.a.eeprom, squares(r));
}
void eepwr(rig& r) {
    auto w = r.s.writer();
    pagerid::eepwr(w, r.a.eeprom, squares(r));
}
void checkwrite(rig& r) {
    auto w = r.s.writer();
    pagerid::checkwrite(w, r.a.eepary, squares(r));
}
void send1(rig& r) {
    auto w = r.s.writer();
    pagerid::send1(w);
}
void send0(rig& r) {
    auto w = r.s.writer();
    pagerid::send0(w);
}
void wenp(rig& r) {
    auto w = r.s.writer();
    pagerid::wenp(w);
}
void wdsp(rig& r) {
    auto w = r.s.writer();
    pagerid::wdsp(w);
}
void int_dly(rig& r, std::uint16_t usjs) {
    auto w = r.s.writer();
    pagerid::int_dly(w, usjs);
}

scoped_tempdir::scoped_tempdir() {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "pagerid-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
}

scoped_tempdir::~scoped_tempdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    // Give back write permission so a read-only test folder can be removed.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
}

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> pager_bytes(const pager_words_t& words) {
    std::vector<std::uint8_t> b;
    for (auto w : words) {
        b.push_back(std::uint8_t(w >> 8));
        b.push_back(std::uint8_t(w & 0xFF));
    }
    return b;
}

pager_words_t all_words(std::uint16_t v) {
    pager_words_t w;
    w.fill(v);
    return w;
}

pager_words_t word_pattern() {
    pager_words_t w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = std::uint16_t(0x8001 ^ (k * 0x1357));
    return w;
}

pager_words_t pager_words(const std::vector<std::uint8_t>& bytes) {
    pager_words_t w{};
    for (std::size_t k = 0; k < 64 && 2 * k + 1 < bytes.size(); ++k)
        w[k] = std::uint16_t((bytes[2 * k] << 8) | bytes[2 * k + 1]);
    return w;
}

void write_file(const std::filesystem::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
}

}  // namespace pagerid::test
