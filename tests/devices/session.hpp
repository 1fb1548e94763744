// What the device cases share: the pager they start from, the session they
// type, and the journal compared without the column no two runs share.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sim/eeprom93c46.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

namespace pagerid::test {

// A configured pager: address 1 12345 on, 1200 bps, Russian, password 5837,
// stepping addresses 1 and 2; words 57..63 hold bytes the text-mode file
// translates.
inline eeprom_93c46::image configured_pager() {
    eeprom_93c46::image p{};
    p[0] = 0x8030; p[1] = 0x3900;
    p[8] = 0x5AA5;
    p[9] = 0x0030;
    p[10] = 0x0204;
    p[11] = 0x5837;
    p[12] = 0x4000;
    for (int k = 57; k < 64; ++k) p[std::size_t(k)] = std::uint16_t(0x0A00 + k);
    return p;
}

// Read it, type address 1 = 20000, write it (the address steps), save.
inline const char* session_keys = "--keys=F2 2 0 0 0 0 ENTER F3 F6 ESC Y";

// The journal without its time column.
inline std::string journal_without_times(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        out += (comma == std::string::npos ? line : line.substr(comma)) + "\n";
    }
    return out;
}

// The reference: args run on the simulated writer holding configured_pager(),
// in a folder of its own.
struct sim_reference_run {
    explicit sim_reference_run(std::vector<std::string> args) {
        write_file(dir.path() / "hzk16", std::string(32, '\0'));
        write_file(dir.path() / "pager.bin", pager_bytes(configured_pager()));
        args.push_back("--writer=sim:pager.bin");
        result = run_pagerid(dir.path(), args);
    }
    scoped_tempdir dir;
    run_result result;
};

// The session on a device left what it left on the simulated writer: the
// log, the screenshot, the journal (its time column aside), the settings
// file and every word of the chip, which the write changed.
template <class Bench>
void expect_same_as_sim(Bench& b, const sim_reference_run& sim) {
    const std::filesystem::path& ref = sim.dir.path();
    const std::string log = b.file("l.txt");
    EXPECT_NE(log.find("\"READ OK !\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"WRITE OK !\""), std::string::npos) << log;
    EXPECT_EQ(log, slurp(ref / "l.txt"));
    EXPECT_EQ(b.file("s.png"), slurp(ref / "s.png")) << "screenshots differ";
    EXPECT_EQ(journal_without_times(b.file("pagerid-journal.csv")),
              journal_without_times(slurp(ref / "pagerid-journal.csv")));
    EXPECT_EQ(b.file("foreign.set"), slurp(ref / "foreign.set"));
    const auto sim_chip = pager_words(read_file(ref / "pager.bin"));
    const auto chip = b.words();
    for (int k = 0; k < 64; ++k) EXPECT_EQ(chip[std::size_t(k)], sim_chip[std::size_t(k)]) << "word " << k;
    EXPECT_NE(chip, configured_pager()) << "the write changed the pager";
}

}  // namespace pagerid::test
