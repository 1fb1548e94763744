// The signals that end a run: SIGHUP (the terminal closed), SIGINT, SIGQUIT,
// SIGPIPE and SIGTERM. A thread of its own waits for them, so no handler runs
// inside the system's code: the operation under way finishes and the next
// key read ends the run in order with status 128 + the signal.
#pragma once
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/run_stop.hpp"

namespace pagerid {

class key_source;

class signal_watch : public run_stop {
public:
    // Blocks the signals in the calling thread (make it before any other
    // thread) and starts the waiting thread; std::system_error, with the
    // signals unblocked again, when that thread cannot be made.
    signal_watch();
    ~signal_watch();
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;

    // The key source to end; null while there is none. A signal that came
    // before is passed on at once.
    void watch(key_source* k);
    // 128 + the first signal that came, or 0.
    int pending() const override;
    // Readable once a signal came: the waits of the command words poll it.
    int fd() const override { return fd_; }

    static constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

private:
    void run();
    sigset_t set_{};
    std::thread th_;
    mutable std::mutex mu_;
    key_source* keys_ = nullptr;
    int pending_ = 0;
    int fd_ = -1;  // an eventfd, written once the first signal comes
    std::atomic<bool> stopping_{false};
};

}  // namespace pagerid
