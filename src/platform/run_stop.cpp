#include "platform/run_stop.hpp"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace pagerid {

bool wait_or_stop(const run_stop* stop, int ms) {
    if (stop && stop->pending()) return true;
    timespec t0{};
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    const auto start = std::int64_t(t0.tv_sec) * 1000 + t0.tv_nsec / 1000000;
    for (;;) {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        const auto left = ms - (std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000 - start);
        if (left <= 0) return stop && stop->pending();
        pollfd p{stop ? stop->fd() : -1, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (stop && stop->pending()) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

}  // namespace pagerid
