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

// Wall time: never returns early; sleeps to near the deadline, then spins.
class real_clock : public clock {
public:
    real_clock();
    void wait_us(std::uint32_t us) override;
    void delay_ms(std::uint32_t ms) override;
    std::uint64_t now_us() const override;

private:
    std::uint64_t start_ns_;
};

}  // namespace pagerid
