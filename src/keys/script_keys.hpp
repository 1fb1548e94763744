// Keys from a script: blank-separated tokens, named keys, #HH raw bytes, and
// anything else typed character by character.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keys/keys.hpp"

namespace pagerid {

class event_log;

// The bytes a script stands for; false with a message on a bad #HH token.
bool parse_key_script(std::string_view script, std::vector<std::uint8_t>& out, std::string& error);

// Gives the script's bytes; when they are used up the run ends with exit
// status 3 and "end-of-keys" in the log, or, told to wait, the read waits
// as a keyboard nobody types on does, until the run is asked to end.
class scripted_keys : public key_source {
public:
    explicit scripted_keys(event_log& log, std::vector<std::uint8_t> bytes = {}, bool wait_at_end = false)
        : log_(log), bytes_(std::move(bytes)), wait_at_end_(wait_at_end) {}
    void append(const std::vector<std::uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    std::uint8_t next() override;
    void request_end(int exit_code, const char* why) override;
    std::size_t remaining() const { return bytes_.size() - pos_; }
    static constexpr int end_of_keys_status = 3;

private:
    event_log& log_;
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool wait_at_end_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<int> end_code_{-1};
    const char* end_why_ = "";
};

}  // namespace pagerid
