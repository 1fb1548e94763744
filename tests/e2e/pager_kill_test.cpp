// The simulated pager's file when the program is killed in the middle of
// an F3: the chip keeps every word whose cycle was done, so the file holds
// the new words up to some word and the old ones after it, all 128 bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "settings/codec.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

// How many leading words are the new ones, when the rest are the old ones;
// -1 when the file is anything else.
int new_prefix(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& old_bytes,
               const std::vector<std::uint8_t>& new_bytes) {
    if (file.size() != 128) return -1;
    int k = 0;
    while (k < 64 && file[2 * std::size_t(k)] == new_bytes[2 * std::size_t(k)] &&
           file[2 * std::size_t(k) + 1] == new_bytes[2 * std::size_t(k) + 1])
        ++k;
    for (std::size_t i = 2 * std::size_t(k); i < 128; ++i)
        if (file[i] != old_bytes[i]) return -1;
    return k;
}

}  // namespace

TEST(EndToEnd, AKillAtAnyMomentOfAWriteLeavesTheWholePagerFileWithEveryWordDoneSoFar) {
    test::scoped_tempdir dir;
    test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    settings_record defaults;
    eeprom_image written{};
    encode_image(defaults, written, encoding::pager);
    test::pager_words_t new_words{}, old_words{};
    for (std::size_t k = 0; k < 64; ++k) {
        new_words[k] = static_cast<std::uint16_t>(written[k]);
        old_words[k] = static_cast<std::uint16_t>(~written[k]);
    }
    const std::vector<std::uint8_t> new_bytes = test::pager_bytes(new_words);
    // Old words that differ from the new ones in every word; and no file at
    // all (a blank chip) every other round.
    const std::vector<std::uint8_t> old_bytes = test::pager_bytes(old_words);
    const std::vector<std::uint8_t> blank(128, 0xFF);

    std::mt19937 rng(2222);
    int partial = 0, rounds = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool from_nothing = round % 2 == 1;
        fs::remove(dir.path() / "pager.bin");
        fs::remove(dir.path() / "l.txt");
        if (!from_nothing) test::write_file(dir.path() / "pager.bin", old_bytes);
        // The fast link: a write of the 64 words takes about 0.12 s.
        const int pid = test::spawn_pagerid(dir.path(),
                                            {"--video=headless", "--clock=real", "--writer=sim:pager.bin",
                                             "--link=fast", "--phase-us=10", "--log=l.txt", "--keys=F3",
                                             "--keys-end=wait"});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (test::slurp(dir.path() / "l.txt").find("  WRITING...") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 150000));
        ::kill(pid, SIGKILL);
        const auto r = test::wait_pagerid(pid, dir.path());
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        ++rounds;
        if (!fs::exists(dir.path() / "pager.bin")) {
            EXPECT_TRUE(from_nothing) << "the pager file went away";
            continue;  // killed before the first word was done
        }
        const auto file = test::read_file(dir.path() / "pager.bin");
        const int k = new_prefix(file, from_nothing ? blank : old_bytes, new_bytes);
        ASSERT_GE(k, 0) << file.size() << " bytes, not the new words up to one and the old ones after";
        if (k > 0 && k < 64) ++partial;
    }
    RecordProperty("rounds_stopped_mid_write", partial);
    // The kills fell in the middle of the write often enough to show the
    // words arrive one by one.
    EXPECT_GE(partial, rounds / 4) << partial << " of " << rounds << " rounds stopped mid-write";
}
