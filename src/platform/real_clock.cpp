#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "platform/clock.hpp"

namespace pagerid {

namespace {

std::uint64_t mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

void sleep_until(std::uint64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Timer slack is kept per thread, and the system may time the link from a
// thread other than the one that made the clock. The call costs nothing
// that counts: it runs before the deadline.
void lower_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); }

// The stretch before a deadline that is spun rather than slept. A sleep ends
// up to the scheduler's wake-up latency late: tens of microseconds on a quiet
// machine, but a few in every thousand sleeps wake milliseconds late on a
// busy or virtual one, which adds up over the 3,393 clock phases of one pass
// over the chip. So the link's one-unit phases are spun whole, and longer
// waits sleep up to this stretch before their end.
constexpr std::uint64_t spin_ns = 2000000;

}  // namespace

real_clock::real_clock() : start_ns_(mono_ns()) { lower_timer_slack(); }

void real_clock::wait_us(std::uint32_t us) {
    // The deadline is absolute and taken first, so nothing done below (nor
    // an interrupted sleep) can make the wait shorter or add to it.
    const std::uint64_t deadline = mono_ns() + std::uint64_t(us) * 1000;
    if (us * 1000ull > spin_ns) {
        lower_timer_slack();
        sleep_until(deadline - spin_ns);
    }
    while (mono_ns() < deadline) {
    }
}

void real_clock::delay_ms(std::uint32_t ms) {
    // A pause on screen: being a little late does not matter, early would.
    const std::uint64_t deadline = mono_ns() + std::uint64_t(ms) * 1000000;
    sleep_until(deadline);
    while (mono_ns() < deadline) {
    }
}

std::uint64_t real_clock::now_us() const { return (mono_ns() - start_ns_) / 1000; }

}  // namespace pagerid
