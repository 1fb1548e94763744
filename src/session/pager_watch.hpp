// The watch for a pager between the pagers of a hands-free batch: the
// writer looked into again and again (nothing is ever written) until a pager
// has answered on every look over the settle time (seated), or has not
// answered on any look over it (removed). A pager that answers and then does
// not inside the settle time (half seated, or being pushed in) starts the
// time over. The looks pause through the session's clock, a short stretch at
// a time, and the watch ends as soon as the run is asked to.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/run_stop.hpp"
#include "session/session.hpp"

namespace pagerid {

struct watch_timing {
    std::uint32_t settle_ms = 300;
    // How often the writer is looked into (a look and the pause after it):
    // how late a pager put in is first seen. A look takes some 1 ms on the
    // fast link and 20 ms at the standard pace; the pause after it is never
    // shorter than min_pause_ms, so that looks cost a small share of a core
    // at any pace.
    std::uint32_t cycle_ms = 35;
    std::uint32_t min_pause_ms = 12;
};

enum class watch_end {
    done,         // the pager is seated (or removed), as asked
    stopped,      // the run was asked to end
    cannot_tell,  // DO reads low with no chip selected: a chip's answer cannot be told from none
};

// Watches until a pager is seated (seated true) or removed (false).
// unsettled is told each time a pager answered and then did not before the
// settle time was up. Throws port_error when the writer's port fails.
watch_end watch_for_pager(pager_session& s, const run_stop& stop, bool seated, const watch_timing& t,
                          const std::function<void()>& unsettled = {});

}  // namespace pagerid
