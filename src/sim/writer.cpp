#include "sim/writer.hpp"

#include "sim/eeprom93c46.hpp"

namespace pagerid {

namespace {

void drive(eeprom_93c46& chip, std::uint8_t v) {
    // One write may move several lines at once.
    chip.set_pins((v & writer_line::power) == writer_line::power, (v & writer_line::cs) != 0,
                  (v & writer_line::sk) != 0, (v & writer_line::di) != 0);
}

}  // namespace

void sim_writer::follow_seat() {
    if (!seated_ || !chip_) return;
    const bool in = seated_();
    if (in == in_) return;
    in_ = in;
    if (in) drive(*chip_, port_.read(0));
    else chip_->set_pins(false, false, false, false);
}

std::uint8_t sim_writer::read(int reg) {
    if (reg != 1) return port_.read(reg);
    follow_seat();
    const std::uint8_t d = port_.read(0);
    std::uint8_t s = writer_line::idle_status;
    if (d & writer_line::loop) s |= writer_line::loop_back;
    if (!chip_ || !in_ || chip_->data_out()) s |= writer_line::dout;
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
    follow_seat();
    if (!in_) return;
    drive(*chip_, v);
    report();
}

}  // namespace pagerid
