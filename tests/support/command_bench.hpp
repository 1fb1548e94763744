// A working folder for the command words on the built program: a font file,
// the files a test puts there, and the runs and journal rows read back.
#pragma once
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

namespace pagerid::test {

// A pager as this program writes them: two addresses, the mark, a language,
// a slogan line, and tail words nobody encodes.
inline pager_words_t good_pager(std::uint16_t tail = 0xA000) {
    pager_words_t w{};
    w[0] = 0x8030; w[1] = 0x3900;  // address 1: 12345, on
    w[2] = 0x8000; w[3] = 0x0F00;  // address 2: 15, on
    w[8] = 0x5AA5;
    w[9] = 0x8010;   // inverted, 2400 bps
    w[10] = 0x8482;  // numeric, date bit, antenna not shown, Latin
    w[11] = 0x1234;
    w[12] = 0x4300;  // handwrite off, self bit, addresses 1 and 2 step
    const char* line = "HELLO WORLD 12345678";
    for (int i = 0; i < 10; ++i)
        w[std::size_t(17 + i)] = std::uint16_t((std::uint8_t(line[2 * i]) << 8) | std::uint8_t(line[2 * i + 1]));
    for (int k = 57; k < 64; ++k) w[std::size_t(k)] = std::uint16_t(tail + k);
    return w;
}

// foreign.set for settings records 0..16 given as words.
inline std::vector<std::uint8_t> settings_file_for(const pager_words_t& w) {
    eeprom_image img{};
    for (std::size_t k = 0; k < 64; ++k) img[k] = w[k];
    img[10] |= 0x1000;  // the alert-time bit F6 always saves
    return settings_file_bytes(img);
}

inline std::string bytes_of(const pager_words_t& w) {
    const auto b = pager_bytes(w);
    return {b.begin(), b.end()};
}

struct command_bench {
    command_bench() { write_file(dir.path() / "hzk16", std::string(32, '\0')); }
    run_result run(const std::vector<std::string>& args) { return run_pagerid(dir.path(), args); }
    run_result run_input(const std::vector<std::string>& args, const std::string& in) {
        return run_pagerid_input(dir.path(), args, in);
    }
    std::string file(const std::string& name) const { return slurp(dir.path() / name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.path() / name); }
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        write_file(dir.path() / name, bytes);
    }
    void put(const std::string& name, std::string_view text) const { write_file(dir.path() / name, text); }
    // The journal's rows after the header, each split at its commas.
    std::vector<std::vector<std::string>> journal() const {
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(file("pagerid-journal.csv"));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream ls(line);
            std::string x;
            while (std::getline(ls, x, ',')) f.push_back(x);
            rows.push_back(f);
        }
        return rows;
    }
    // The journal's write rows (not the rows of what a pager held before).
    std::vector<std::vector<std::string>> writes() const {
        std::vector<std::vector<std::string>> out;
        for (auto& r : journal())
            if (r.size() > 1 && r[1] == "write") out.push_back(r);
        return out;
    }
    scoped_tempdir dir;
};

}  // namespace pagerid::test
