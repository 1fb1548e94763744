#include "session/pager_watch.hpp"

#include <algorithm>
#include <optional>

namespace pagerid {

watch_end watch_for_pager(pager_session& s, const run_stop& stop, bool seated, const watch_timing& t,
                          const std::function<void()>& unsettled) {
    clock& clk = s.clk();
    const std::uint64_t settle_us = std::uint64_t(t.settle_ms) * 1000;
    // When the run of looks that all found what is asked for began.
    std::optional<std::uint64_t> since;
    for (;;) {
        if (stop.pending()) return watch_end::stopped;
        const presence p = s.look_for_pager();
        if (p == presence::cannot_tell) return watch_end::cannot_tell;
        const std::uint64_t now = clk.now_us();
        if ((p == presence::answers) == seated) {
            if (!since) since = now;
            if (now - *since >= settle_us) return watch_end::done;
        } else {
            if (since && seated && unsettled) unsettled();
            since.reset();
        }
        // The next look at the end of the settle time when that comes sooner.
        std::uint64_t pause = std::uint64_t(t.pause_ms) * 1000;
        if (since) pause = std::min(pause, *since + settle_us - now);
        if (stop.pending()) return watch_end::stopped;
        clk.idle_us(static_cast<std::uint32_t>(pause));
    }
}

}  // namespace pagerid
