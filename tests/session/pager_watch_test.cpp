// The watch for a pager between the pagers of a batch, against the simulated
// writer whose pager is seated on a schedule of the virtual clock: seated only
// after answering on every look over the settle time, answers that come and
// go starting it over, removed likewise, a writer whose DO idles low refused,
// the run's stop ending it, and nothing ever written.
#include "session/pager_watch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "sim/sim_hardware.hpp"

using namespace pagerid;

namespace {

constexpr std::uint64_t ms = 1000;

// A pager in the writer on a schedule, the session started up on it.
struct watched {
    explicit watched(std::vector<seat_window> seats, eeprom_options chip = {}) {
        sim_config cfg;
        cfg.seats = std::move(seats);
        cfg.chip = chip;
        std::string error;
        EXPECT_TRUE(hw.add(cfg, error)) << error;
        hw.attach_to(bus);
        hw.chip(1)->on_programmed([this](const eeprom_93c46::image&) { ++cycles; });
        s.find_writer();
        s.power_up();
        EXPECT_TRUE(s.writer_found());
    }
    watch_end watch(bool seated, std::uint32_t settle_ms = 300) {
        return watch_for_pager(s, stop, seated, {settle_ms}, [this] { ++unsettled; });
    }

    virtual_clock clk;
    sim_hardware hw{clk};
    port_bus bus;
    pager_session s{{bus, clk}};
    no_stop stop;
    int cycles = 0;     // programming cycles the chip ran
    int unsettled = 0;  // runs of answers broken off before the settle time
};

// Asked to end once the clock reaches a moment.
struct stop_at : run_stop {
    stop_at(const pagerid::clock& clk, std::uint64_t when) : c(clk), at(when) {}
    int pending() const override { return c.now_us() >= at ? 128 + 15 : 0; }
    int fd() const override { return -1; }
    const pagerid::clock& c;
    std::uint64_t at;
};

// The most a look and the pause after it take at the standard pace: twenty
// clock phases of 976 us, and the least pause, or the rest of the cycle.
constexpr std::uint64_t look_and_pause = 20 * 976 + 16 * ms;

}  // namespace

TEST(PagerWatch, SeatedOnceItAnsweredOnEveryLookOverTheSettleTime) {
    struct timing_case {
        const char* what;
        std::vector<seat_window> seats;
        std::uint64_t steady_from;  // when the pager went in for good
        int broken;                 // runs of answers broken off before
    };
    const timing_case cases[] = {
        {"put in once", {{1000 * ms, UINT64_MAX}}, 1000 * ms, 0},
        {"half seated three times first",
         {{1000 * ms, 1100 * ms}, {1200 * ms, 1350 * ms}, {1450 * ms, 1700 * ms}, {2000 * ms, UINT64_MAX}},
         2000 * ms,
         3},
        {"out for longer than a look just before the settle time was up",
         {{1000 * ms, 1280 * ms}, {1340 * ms, UINT64_MAX}},
         1340 * ms,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        watched w(c.seats);
        const auto before = w.hw.chip(1)->words();
        ASSERT_EQ(w.watch(true), watch_end::done);
        const std::uint64_t t = w.clk.now_us();
        EXPECT_GE(t, c.steady_from + 300 * ms) << "not before it answered over the whole settle time";
        EXPECT_LE(t, c.steady_from + 300 * ms + 2 * look_and_pause) << "seen within a look or two of it";
        EXPECT_EQ(w.unsettled, c.broken);
        EXPECT_EQ(w.cycles, 0) << "nothing written while watching";
        EXPECT_EQ(w.hw.chip(1)->words(), before);
        EXPECT_FALSE(w.hw.chip(1)->write_enabled());
    }
}

TEST(PagerWatch, RemovedOnceItWasSilentOverTheSettleTime) {
    // Pulled at 1 s, touching the contacts once more on the way out.
    watched w({{0, 1000 * ms}, {1150 * ms, 1200 * ms}});
    ASSERT_EQ(w.watch(true), watch_end::done);
    ASSERT_EQ(w.watch(false), watch_end::done);
    EXPECT_GE(w.clk.now_us(), 1200 * ms + 300 * ms);
    EXPECT_LE(w.clk.now_us(), 1200 * ms + 300 * ms + 2 * look_and_pause);
    EXPECT_EQ(w.cycles, 0);
}

// A pager that touches the contacts for 100 ms: the first answer with no
// settle time; never, with the default one.
TEST(PagerWatch, ATouchShorterThanTheSettleTimeIsNoPager) {
    watched quick({{1000 * ms, 1100 * ms}});
    ASSERT_EQ(quick.watch(true, 0), watch_end::done);
    EXPECT_LT(quick.clk.now_us(), 1100 * ms);

    watched w({{1000 * ms, 1100 * ms}});
    const stop_at stop(w.clk, 3000 * ms);
    EXPECT_EQ(watch_for_pager(w.s, stop, true, {300}, [&w] { ++w.unsettled; }), watch_end::stopped);
    EXPECT_EQ(w.unsettled, 1);
}

// DO reads low with no chip selected: a chip's dummy 0 would look the same
// as the board's own level, so the watch cannot tell and says so.
TEST(PagerWatch, AWriterWhoseDataLineIdlesLowCannotTell) {
    eeprom_options stuck;
    stuck.do_stuck = false;
    watched w({{0, UINT64_MAX}}, stuck);
    EXPECT_EQ(w.watch(true), watch_end::cannot_tell);
    EXPECT_EQ(w.watch(false), watch_end::cannot_tell);
}

TEST(PagerWatch, TheRunsStopEndsTheWatchWithinALook) {
    for (const bool seated : {true, false}) {
        SCOPED_TRACE(seated ? "waiting for a pager" : "waiting for it to be taken out");
        // No pager ever, or one that is never taken out.
        watched w(seated ? std::vector<seat_window>{{UINT64_MAX - 1, UINT64_MAX}}
                         : std::vector<seat_window>{{0, UINT64_MAX}});
        const stop_at stop(w.clk, 5000 * ms);
        EXPECT_EQ(watch_for_pager(w.s, stop, seated, {}), watch_end::stopped);
        EXPECT_LE(w.clk.now_us(), 5000 * ms + look_and_pause);
    }
}

TEST(PagerWatch, AFailingPortEndsTheWatch) {
    // The writer's port, once the session has found the writer, fails every access.
    struct failing : parallel_port {
        std::uint8_t read(int) override { throw port_error("the port went away"); }
        void write(int, std::uint8_t) override { throw port_error("the port went away"); }
    } gone;
    watched w({{0, UINT64_MAX}});
    w.bus.attach(1, &gone);
    EXPECT_THROW(w.watch(true), port_error);
    w.bus.attach(1, w.hw.device(1));  // back, for the power-down at the end
}
