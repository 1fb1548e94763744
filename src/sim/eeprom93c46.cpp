#include "sim/eeprom93c46.hpp"

namespace pagerid {

namespace {

constexpr int address_mask = eeprom_93c46::word_count - 1;
constexpr int command_bits = 8;  // opcode and address after the start bit
constexpr int data_bits = 16;
constexpr int short_clocks = 1 + command_bits;            // ERASE, ERAL
constexpr int long_clocks = 1 + command_bits + data_bits;  // WRITE, WRAL

}  // namespace

eeprom_93c46::image eeprom_93c46::blank() {
    image m;
    m.fill(erased);
    return m;
}

eeprom_93c46::eeprom_93c46(const clock& clk, eeprom_options opt, const image& words)
    : clk_(clk), opt_(std::move(opt)), mem_(words) {}

void eeprom_93c46::set_power(bool on) {
    settle();
    power_to(on);
}

void eeprom_93c46::set_cs(bool level) {
    settle();
    cs_to(level);
}

void eeprom_93c46::set_sk(bool level) {
    settle();
    sk_to(level);
}

void eeprom_93c46::set_di(bool level) {
    settle();
    di_ = level;
}

void eeprom_93c46::set_pins(bool power, bool cs, bool sk, bool di) {
    settle();
    power_to(power);
    di_ = di;
    cs_to(cs);
    sk_to(sk);
}

void eeprom_93c46::power_to(bool on) {
    if (on == powered_) return;
    powered_ = on;
    // Both edges leave the chip as it powers up: no cycle, write-disabled.
    cycle_ = op::none;
    write_enabled_ = false;
    status_armed_ = status_shown_ = false;
    reset_decoder();
}

void eeprom_93c46::cs_to(bool level) {
    if (level == cs_) return;
    cs_ = level;
    if (!powered_) return;
    if (level) {
        reset_decoder();
        status_shown_ = status_armed_;
    } else {
        cs_fell();
    }
}

void eeprom_93c46::sk_to(bool level) {
    const bool rising = level && !sk_;
    sk_ = level;
    if (rising && powered_ && cs_ && cycle_ == op::none) clock_in(di_);
}

bool eeprom_93c46::data_out() {
    settle();
    if (opt_.do_stuck) return *opt_.do_stuck;
    if (!powered_ || !cs_) return true;
    if (status_shown_) return cycle_ == op::none;
    return out_.value_or(true);
}

eeprom_93c46::image eeprom_93c46::words() {
    settle();
    return mem_;
}

std::uint16_t eeprom_93c46::word(int address) {
    settle();
    return mem_.at(static_cast<std::size_t>(address));
}

bool eeprom_93c46::busy() {
    settle();
    return cycle_ != op::none;
}

void eeprom_93c46::settle() {
    if (cycle_ != op::none && clk_.now_us() >= cycle_end_us_) commit();
}

void eeprom_93c46::commit() {
    switch (cycle_) {
        case op::write: mem_[static_cast<std::size_t>(cycle_address_)] = cycle_data_; break;
        case op::erase: mem_[static_cast<std::size_t>(cycle_address_)] = erased; break;
        case op::eral: mem_.fill(erased); break;
        case op::wral: mem_.fill(cycle_data_); break;
        case op::none: return;
    }
    cycle_ = op::none;
    if (programmed_) programmed_(mem_);
}

void eeprom_93c46::reset_decoder() {
    phase_ = phase::idle;
    clocks_ = nbits_ = 0;
    shift_ = 0;
    pending_ = op::none;
    needed_ = 0;
    out_.reset();
}

void eeprom_93c46::clock_in(bool bit) {
    switch (phase_) {
        case phase::idle:
            if (!bit) return;  // leading zeros before the start bit
            status_armed_ = status_shown_ = false;
            phase_ = phase::command;
            clocks_ = 1;
            nbits_ = 0;
            shift_ = 0;
            return;
        case phase::command:
            ++clocks_;
            shift_ = static_cast<std::uint16_t>((shift_ << 1) | (bit ? 1 : 0));
            if (++nbits_ == command_bits) decode();
            return;
        case phase::data_in:
            ++clocks_;
            shift_ = static_cast<std::uint16_t>((shift_ << 1) | (bit ? 1 : 0));
            if (++nbits_ == data_bits) phase_ = phase::complete;
            return;
        case phase::complete:
            ++clocks_;  // surplus clocks: a pending program instruction is void at CS low
            return;
        case phase::reading:
            if (read_bit_ == 0) {  // sequential read: on to the next word
                address_ = (address_ + 1) & address_mask;
                read_bit_ = data_bits;
            }
            --read_bit_;
            out_ = ((read_word(address_) >> read_bit_) & 1) != 0;
            return;
    }
}

void eeprom_93c46::decode() {
    const int opcode = shift_ >> 6;
    address_ = shift_ & address_mask;
    nbits_ = 0;
    shift_ = 0;
    switch (opcode) {
        case 0b10:
            phase_ = phase::reading;
            read_bit_ = data_bits;
            out_ = false;  // the dummy bit
            return;
        case 0b01:
            pending_ = op::write;
            needed_ = long_clocks;
            phase_ = phase::data_in;
            return;
        case 0b11:
            pending_ = op::erase;
            needed_ = short_clocks;
            phase_ = phase::complete;
            return;
        default:
            break;
    }
    phase_ = phase::complete;
    switch (address_ >> 4) {
        case 0b11: write_enabled_ = true; break;
        case 0b00: write_enabled_ = false; break;
        case 0b10:
            pending_ = op::eral;
            needed_ = short_clocks;
            break;
        default:
            pending_ = op::wral;
            needed_ = long_clocks;
            phase_ = phase::data_in;
            break;
    }
}

void eeprom_93c46::cs_fell() {
    if (cycle_ == op::none && phase_ == phase::complete && pending_ != op::none &&
        clocks_ == needed_ && write_enabled_ && !opt_.write_protected) {
        std::uint64_t t = opt_.twp_us;
        if (pending_ == op::eral) t *= 4;
        if (pending_ == op::wral) t *= 10;
        cycle_ = pending_;
        cycle_address_ = address_;
        cycle_data_ = shift_;
        cycle_end_us_ = clk_.now_us() + t;
        status_armed_ = true;
    }
    reset_decoder();
    status_shown_ = false;
}

std::uint16_t eeprom_93c46::read_word(int address) const {
    unsigned flipped = 0;  // a bit named twice is still one bad bit
    for (const bit_flip& f : opt_.flips)
        if (f.word == address && f.bit >= 0 && f.bit < data_bits) flipped |= 1u << f.bit;
    return static_cast<std::uint16_t>(mem_[static_cast<std::size_t>(address)] ^ flipped);
}

}  // namespace pagerid
