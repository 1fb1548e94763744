// A PC parallel port with nothing plugged in: the data latch reads back,
// the status inputs float high, the control register keeps what is written.
#pragma once
#include "ports/port_io.hpp"

namespace pagerid {

class plain_port : public parallel_port {
public:
    std::uint8_t read(int reg) override;
    void write(int reg, std::uint8_t v) override;

private:
    std::uint8_t data_ = 0, control_ = 0;
};

}  // namespace pagerid
