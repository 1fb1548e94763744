// Whether the run has been asked to end (a signal), for the waits that must
// end with it: a wait polls fd() beside what it waits for.
#pragma once

namespace pagerid {

class run_stop {
public:
    virtual ~run_stop() = default;
    // 128 + the signal that asked, or 0.
    virtual int pending() const = 0;
    // Readable once pending() is not 0; -1 when there is none to poll.
    virtual int fd() const = 0;
};

// Never asked to end (tests, tools).
class no_stop : public run_stop {
public:
    int pending() const override { return 0; }
    int fd() const override { return -1; }
};

// Waits up to ms milliseconds, ending early once stop is pending; true when
// it is.
bool wait_or_stop(const run_stop* stop, int ms);

}  // namespace pagerid
