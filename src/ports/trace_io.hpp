// A line per port access, for bug reports from real hardware and for
// comparing a run with the simulated writer: "T_US OP ADDR VALUE".
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

class trace_io : public port_io {
public:
    // Neither inner, clk nor out is owned; out stays open while this lives.
    trace_io(port_io& inner, const clock& clk, std::FILE* out)
        : inner_(inner), clk_(clk), out_(out) {}

    std::uint8_t inb(std::uint16_t port) override;
    void outb(std::uint16_t port, std::uint8_t v) override;
    // Word accesses stay one line each and go to the inner as words.
    std::uint16_t inw(std::uint16_t port) override;
    void outw(std::uint16_t port, std::uint16_t v) override;

    // A line that could not be written (a full disk, /dev/full) ends the
    // trace; the accesses themselves go on. flush() pushes out what the
    // stream still holds, to be called before out is closed: lines are
    // buffered, so a short trace fails only there. Closing out is the
    // owner's, and its result counts as well.
    bool flush();
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }  // the first failure's reason

private:
    void line(const char* op, std::uint16_t port, unsigned v, int digits);
    void note_failure(int err);

    port_io& inner_;
    const clock& clk_;
    std::FILE* out_;
    std::string error_;
};

}  // namespace pagerid
