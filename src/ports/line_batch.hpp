// A stretch of the writer's lines written ahead of time: values of the data
// register, how long each must at least hold, the points at which the status
// register is to be read, and marks for the caller's progress. A port that
// plays it in one go (an FTDI adapter streaming its pins) turns the holds
// into bytes on its own clock instead of waits on the host's, and gives the
// status reads back afterwards; a plain port never sees one.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace pagerid {

struct line_batch {
    enum class kind : std::uint8_t {
        out,     // data register := v
        hold,    // the lines as they are for at least n microseconds
        sample,  // read the status register here, at the end of the hold before
        mark,    // everything before is played: tell the caller (n)
    };
    struct step {
        kind k;
        std::uint8_t v;
        std::uint32_t n;
    };
    std::vector<step> steps;
    // After the last step the lines stay as they are and the status is read
    // again and again until a read shows any of until_mask, for at most
    // until_limit_us on the clock; until_met says whether one did. No
    // waiting when until_mask is 0.
    std::uint8_t until_mask = 0;
    std::uint32_t until_limit_us = 0;

    // Filled by the port that plays it.
    std::vector<std::uint8_t> statuses;  // one per sample step, in order
    bool until_met = false;
    std::function<void(std::uint32_t)> on_mark;  // called as the marks are played

    void out(std::uint8_t v) { steps.push_back({kind::out, v, 0}); }
    void hold(std::uint32_t us) { steps.push_back({kind::hold, 0, us}); }
    void sample() { steps.push_back({kind::sample, 0, 0}); }
    void mark(std::uint32_t n) { steps.push_back({kind::mark, 0, n}); }
    void clear() {
        steps.clear();
        statuses.clear();
        until_mask = 0;
        until_limit_us = 0;
        until_met = false;
    }
};

}  // namespace pagerid
