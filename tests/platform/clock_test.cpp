#include <signal.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <thread>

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
