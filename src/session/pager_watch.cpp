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
    std::uint64_t look_us = 0;  // how long the last look took
    for (;;) {
        if (stop.pending()) return watch_end::stopped;
        const std::uint64_t start = clk.now_us();
        const presence p = s.look_for_pager();
        if (p == presence::cannot_tell) return watch_end::cannot_tell;
        const std::uint64_t now = clk.now_us();
        look_us = now - start;
        if ((p == presence::answers) == seated) {
            if (!since) since = now;
            if (now - *since >= settle_us) return watch_end::done;
        } else {
            if (since && seated && unsettled) unsettled();
            since.reset();
        }
        // The look that ends the settle time is started so that it ends
        // there (a look at the standard pace takes some 20 ms), a tenth of a
        // look late rather than early.
        const std::uint64_t cycle_us = std::uint64_t(t.cycle_ms) * 1000;
        std::uint64_t pause = std::max<std::uint64_t>(std::uint64_t(t.min_pause_ms) * 1000,
                                                      cycle_us > look_us ? cycle_us - look_us : 0);
        if (since) {
            const std::uint64_t end = *since + settle_us + look_us / 10;
            pause = std::min(pause, end > now + look_us ? end - now - look_us : 0);
        }
        if (stop.pending()) return watch_end::stopped;
        if (pause > 0) clk.idle_us(static_cast<std::uint32_t>(pause));
    }
}

}  // namespace pagerid
