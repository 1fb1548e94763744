#include "sim/writer.hpp"

#include "sim/eeprom93c46.hpp"

namespace pagerid {

std::uint8_t sim_writer::read(int reg) {
    if (reg != 1) return port_.read(reg);
    const std::uint8_t d = port_.read(0);
    std::uint8_t s = writer_line::idle_status;
    if (d & writer_line::loop) s |= writer_line::loop_back;
    if (!chip_ || chip_->data_out()) s |= writer_line::dout;
    report();
    return s;
}

void sim_writer::report() {
    if (!take_failure_) return;
    std::string why = take_failure_();
    if (!why.empty()) throw port_error("simulated writer: " + why);
}

void sim_writer::write(int reg, std::uint8_t v) {
    port_.write(reg, v);
    if (reg != 0 || !chip_) return;
    // One write may move several lines at once.
    chip_->set_pins((v & writer_line::power) == writer_line::power, (v & writer_line::cs) != 0,
                    (v & writer_line::sk) != 0, (v & writer_line::di) != 0);
    report();
}

}  // namespace pagerid
