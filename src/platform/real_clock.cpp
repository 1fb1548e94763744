#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>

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

// Timer slack (by default 50 us of lateness the kernel may add to a sleep to
// merge wake-ups) is kept per thread, and the system may time the link from
// a thread other than the one that made the clock; each thread lowers it
// once, before its first sleep.
void prepare_thread() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

}  // namespace

void wake_lateness::note(std::uint64_t late_ns) {
    late_[next_] = late_ns;
    next_ = (next_ + 1) % samples;
    if (filled_ < samples) ++filled_;
    if (filled_ <= later_allowed) return;
    std::uint64_t v[samples];
    std::copy(late_, late_ + filled_, v);
    std::nth_element(v, v + later_allowed, v + filled_, std::greater<>());
    spin_ns_ = std::clamp(v[later_allowed] + margin_ns, floor_ns, ceiling_ns);
}

real_clock::real_clock() : start_ns_(mono_ns()) { prepare_thread(); }

// Sleeps to the spun stretch before deadline_ns when there is time for a
// sleep at all, and learns how late it woke.
void real_clock::sleep_before(std::uint64_t deadline_ns) {
    const std::uint64_t now = mono_ns();
    const std::uint64_t spin = late_.spin_ns();
    if (deadline_ns <= now || deadline_ns - now <= spin + wake_lateness::floor_ns) return;
    prepare_thread();
    const std::uint64_t target = deadline_ns - spin;
    sleep_until(target);
    const std::uint64_t woke = mono_ns();
    ++sleeps_;
    if (woke >= deadline_ns) ++late_wakes_;
    late_.note(woke > target ? woke - target : 0);
}

void real_clock::wait_us(std::uint32_t us) {
    // The deadline is absolute and taken first, so nothing done below (nor
    // an interrupted sleep) can make the wait shorter or add to it.
    const std::uint64_t deadline = mono_ns() + std::uint64_t(us) * 1000;
    sleep_before(deadline);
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

void real_clock::idle_us(std::uint32_t us) {
    const std::uint64_t deadline = mono_ns() + std::uint64_t(us) * 1000;
    prepare_thread();
    sleep_until(deadline);
}

std::uint64_t real_clock::now_us() const { return (mono_ns() - start_ns_) / 1000; }

}  // namespace pagerid
