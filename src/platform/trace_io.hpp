// A line per port access, for bug reports from real hardware and for
// comparing a run with the simulated writer: "T_US OP ADDR VALUE".
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/clock.hpp"
#include "platform/port_io.hpp"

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

private:
    void line(const char* op, std::uint16_t port, unsigned v, int digits);

    port_io& inner_;
    const clock& clk_;
    std::FILE* out_;
};

}  // namespace pagerid
