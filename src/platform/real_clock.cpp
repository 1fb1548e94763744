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
// The stretch before a deadline that is spun rather than slept: a sleep may
// overshoot by the scheduler's wake-up latency.
constexpr std::uint64_t spin_ns = 80000;
}  // namespace

real_clock::real_clock() : start_ns_(mono_ns()) {
    // Ask for the smallest timer slack so sleeps end close to their deadline.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

void real_clock::wait_us(std::uint32_t us) {
    const std::uint64_t deadline = mono_ns() + std::uint64_t(us) * 1000;
    for (;;) {
        std::uint64_t now = mono_ns();
        if (now >= deadline) return;
        if (deadline - now > spin_ns) {
            std::uint64_t until = deadline - spin_ns;
            timespec ts{static_cast<time_t>(until / 1000000000ull),
                        static_cast<long>(until % 1000000000ull)};
            int rc;
            do {
                rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            } while (rc == EINTR);
        }
    }
}

void real_clock::delay_ms(std::uint32_t ms) {
    const std::uint64_t deadline = mono_ns() + std::uint64_t(ms) * 1000000;
    timespec ts{static_cast<time_t>(deadline / 1000000000ull),
                static_cast<long>(deadline % 1000000000ull)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    while (mono_ns() < deadline) {
    }
}

std::uint64_t real_clock::now_us() const { return (mono_ns() - start_ns_) / 1000; }

}  // namespace pagerid
