#include <signal.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.hpp"

namespace pagerid {
namespace {

// Measured with a clock of our own, not the one under test. Only the lower
// bound is asserted: a busy machine may always be late.
std::int64_t elapsed_us(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 1000;
}

class RealWait : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RealWait, NeverReturnsBeforeTheTimeAsked) {
    real_clock clk;
    const std::uint32_t us = GetParam();
    for (int i = 0; i < 20; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        clk.wait_us(us);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
        ASSERT_GE(ns, std::int64_t(us) * 1000) << "wait " << i;
    }
}

// Around the stretch that is spun instead of slept, the wait unit and the
// link's 50-unit wait.
INSTANTIATE_TEST_SUITE_P(intervals, RealWait,
                         ::testing::Values(0u, 1u, 10u, 79u, 80u, 81u, 200u, 976u, 48800u));

TEST(RealClock, DelayNeverReturnsEarly) {
    real_clock clk;
    for (std::uint32_t ms : {1u, 3u, 20u}) EXPECT_GE(elapsed_us([&] { clk.delay_ms(ms); }), ms * 1000);
}

TEST(RealClock, NowMovesOnAtLeastByEachWait) {
    real_clock clk;
    std::uint64_t t = clk.now_us();
    for (std::uint32_t us : {976u, 1u, 5000u, 976u}) {
        clk.wait_us(us);
        std::uint64_t n = clk.now_us();
        EXPECT_GE(n - t, us);
        t = n;
    }
}

TEST(RealClock, WaitsOnAnotherThreadAreNotEarlyEither) {
    real_clock clk;  // made here, used there
    std::int64_t shortest = INT64_MAX;
    std::thread th([&] {
        for (int i = 0; i < 50; ++i) shortest = std::min(shortest, elapsed_us([&] { clk.wait_us(976); }));
    });
    th.join();
    EXPECT_GE(shortest, 976);
}

// The spun stretch follows the wake-ups it is shown: the latest few of the
// recent ones do not count, the rest are covered with a margin, within
// bounds.
struct lateness_case {
    const char* what;
    std::vector<std::pair<int, std::uint64_t>> runs;  // so many sleeps woke so late (ns)
    std::uint64_t spin_ns;
};

class Lateness : public ::testing::TestWithParam<lateness_case> {};

TEST_P(Lateness, SetsTheSpunStretch) {
    wake_lateness w;
    for (const auto& [n, ns] : GetParam().runs)
        for (int i = 0; i < n; ++i) w.note(ns);
    EXPECT_EQ(w.spin_ns(), GetParam().spin_ns) << GetParam().what;
}

constexpr std::uint64_t margin = wake_lateness::margin_ns;
constexpr int all = wake_lateness::samples, few = wake_lateness::later_allowed;

INSTANTIATE_TEST_SUITE_P(
    cases, Lateness,
    ::testing::Values(
        lateness_case{"nothing seen yet", {}, wake_lateness::first_ns},
        lateness_case{"a quiet machine", {{all, 40000}}, 40000 + margin},
        lateness_case{"the few latest wakes do not count", {{all - few, 40000}, {few, 5000000}}, 40000 + margin},
        lateness_case{"one more does", {{all - few - 1, 40000}, {few + 1, 100000}}, 100000 + margin},
        lateness_case{"a machine whose sleeps wake late spins longer", {{all, 40000}, {20, 120000}}, 120000 + margin},
        lateness_case{"but never past the ceiling", {{all, 2000000}}, wake_lateness::ceiling_ns},
        lateness_case{"nor below the floor", {{all, 0}}, wake_lateness::floor_ns},
        lateness_case{"late wakes are forgotten in time", {{all, 200000}, {all, 40000}}, 40000 + margin}));

TEST(RealClock, SpunStretchStaysWithinItsBounds) {
    real_clock clk;
    for (int i = 0; i < 200; ++i) clk.wait_us(976);
    EXPECT_GE(clk.spin_ns(), wake_lateness::floor_ns);
    EXPECT_LE(clk.spin_ns(), wake_lateness::ceiling_ns);
    EXPECT_GT(clk.sleeps(), 0u) << "a one-unit wait sleeps most of its time";
}

// A signal that breaks into the sleep must not cut the wait short.
class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the sleep sees EINTR
        ASSERT_EQ(sigaction(SIGALRM, &sa, &old_), 0);
        itimerval it{};
        it.it_interval.tv_usec = 700;
        it.it_value.tv_usec = 700;
        ASSERT_EQ(setitimer(ITIMER_REAL, &it, nullptr), 0);
    }
    void TearDown() override {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_, nullptr);
    }
    struct sigaction old_ {};
};

TEST_F(Signals, InterruptedWaitsStillLastTheirFullTime) {
    real_clock clk;
    EXPECT_GE(elapsed_us([&] { clk.wait_us(48800); }), 48800);
    EXPECT_GE(elapsed_us([&] { clk.delay_ms(30); }), 30000);
    for (int i = 0; i < 20; ++i) EXPECT_GE(elapsed_us([&] { clk.wait_us(976); }), 976);
}

}  // namespace
}  // namespace pagerid
