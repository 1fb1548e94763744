// platform/: what every layer shares — the clock (this file) and its real backend, the event log.
//
// Time as the system sees it: minimum waits and pauses.
#pragma once
#include <cstdint>

namespace pagerid {

class clock {
public:
    virtual ~clock() = default;
    // Waits at least us microseconds.
    virtual void wait_us(std::uint32_t us) = 0;
    // Blocking pause of at least ms milliseconds.
    virtual void delay_ms(std::uint32_t ms) = 0;
    // Waits at least us microseconds where running late costs nothing (the
    // watch for a pager between operations: the chip is static): the real
    // clock sleeps all of it rather than spin its end.
    virtual void idle_us(std::uint32_t us) { wait_us(us); }
    // Microseconds since the clock was made.
    virtual std::uint64_t now_us() const = 0;
};

// Returns at once and moves virtual time on by what was asked.
class virtual_clock : public clock {
public:
    void wait_us(std::uint32_t us) override { t_ += us; }
    void delay_ms(std::uint32_t ms) override { t_ += std::uint64_t(ms) * 1000; }
    std::uint64_t now_us() const override { return t_; }
    void advance_us(std::uint64_t us) { t_ += us; }

private:
    std::uint64_t t_ = 0;
};

// How late a machine's sleeps wake up, and so how long before a deadline a
// wait stops sleeping and spins. The stretch covers all but the latest few
// of the recent wake-ups (those few only make their wait late, never
// early), plus a margin, between a floor and a ceiling; the ceiling bounds
// what a badly loaded machine costs in CPU.
class wake_lateness {
public:
    static constexpr int samples = 128;
    static constexpr int later_allowed = 0;  // of the samples, may wake later than the stretch covers
    static constexpr std::uint64_t first_ns = 120000;
    static constexpr std::uint64_t floor_ns = 30000;
    static constexpr std::uint64_t ceiling_ns = 200000;
    static constexpr std::uint64_t margin_ns = 20000;

    // One sleep woke late_ns after the moment it asked for.
    void note(std::uint64_t late_ns);
    std::uint64_t spin_ns() const { return spin_ns_; }

private:
    std::uint64_t late_[samples] = {};
    int filled_ = 0, next_ = 0;
    std::uint64_t spin_ns_ = first_ns;
};

// Wall time: never returns early. A wait sleeps to an absolute moment a
// little before its deadline (timer slack lowered) and spins only the rest,
// the rest set by the wake-up lateness measured as it runs. Waits may come
// from any thread, one at a time.
class real_clock : public clock {
public:
    real_clock();
    void wait_us(std::uint32_t us) override;
    void delay_ms(std::uint32_t ms) override;
    void idle_us(std::uint32_t us) override;
    std::uint64_t now_us() const override;

    // The stretch before a deadline that is spun now, in nanoseconds.
    std::uint64_t spin_ns() const { return late_.spin_ns(); }
    // Sleeps taken by waits so far, and how many of them woke after their
    // wait's deadline (late waits; none is ever early).
    std::uint64_t sleeps() const { return sleeps_; }
    std::uint64_t late_wakes() const { return late_wakes_; }

private:
    void sleep_before(std::uint64_t deadline_ns);

    std::uint64_t start_ns_;
    wake_lateness late_;
    std::uint64_t sleeps_ = 0, late_wakes_ = 0;
};

}  // namespace pagerid
