/*
 * Turns the ending signals into a request to the key source and a readable descriptor. The
 * constructor blocks them, run collects them with sigwait, and mu_ guards the pending status and
 * key source shared with watch.
 */
#include "launcher/signals.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "keys/keys.hpp"

namespace pagerid {

signal_watch::signal_watch() {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sigemptyset(&set_);
    for (int s : ending_signals) sigaddset(&set_, s);
    sigaddset(&set_, SIGUSR1);  // wakes the thread to stop
    // Blocked before the thread starts, because a new thread inherits the mask and sigwait needs
    // its signals blocked.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    try {
        th_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // No thread (a memory or process limit): the signals end the run
        // as they would without us, and the caller says why it stops.
        pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
        if (fd_ >= 0) ::close(fd_);
        throw std::system_error(e.code(), "cannot start the thread that waits for signals");
    }
}

signal_watch::~signal_watch() {
    // Set before the wake-up: run would otherwise go back to waiting and join would hang.
    stopping_ = true;
    pthread_kill(th_.native_handle(), SIGUSR1);
    th_.join();
    if (fd_ >= 0) ::close(fd_);
}

void signal_watch::watch(key_source* k) {
    std::lock_guard lk(mu_);
    keys_ = k;
    if (keys_ && pending_) keys_->request_end(pending_, "signal");
}

int signal_watch::pending() const {
    std::lock_guard lk(mu_);
    return pending_;
}

void signal_watch::run() {
    for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) continue;
        if (sig == SIGUSR1) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lk(mu_);
        if (pending_ == 0) {
            // The first signal fixes the status: SIGINT (2) gives 130, and a later SIGTERM leaves
            // it so.
            pending_ = 128 + sig;
            if (fd_ >= 0) {
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
            }
        }
        if (keys_) keys_->request_end(pending_, "signal");
    }
}

}  // namespace pagerid
