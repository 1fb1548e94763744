#include "support/ftdi_double.hpp"

#include <algorithm>
#include <cmath>

namespace pagerid::test {

// The writer's DB-25 lines as the adapter's output pins drive them.
std::uint8_t writer_data(std::uint8_t pins) {
    std::uint8_t d = 0;
    if (pins & ftdi_pin::loop_out) d |= 0x01;
    if (pins & ftdi_pin::cs) d |= 0x02;
    if (pins & ftdi_pin::sk) d |= 0x04;
    if ((pins & ftdi_pin::power) == ftdi_pin::power) d |= 0x70;
    if (pins & ftdi_pin::di) d |= 0x80;
    return d;
}

ftdi_double::ftdi_double(clock& host, ftdi_chip chip, parallel_port& writer, virtual_clock& wire,
                         adapter_facts facts, std::string serial)
    : host_(host), model_(ftdi_model_of(chip)), writer_(writer), wire_(wire), facts_(facts),
      serial_(std::move(serial)) {
    const bool high = chip == ftdi_chip::ft232h;
    frame_ns_ = high ? 125000 : 1000000;
    // FT232R: 128 and 256 bytes, which is which uncertain; FT232H 1 KiB each.
    tx_size_ = facts_.tx_fifo ? facts_.tx_fifo : high ? 1024 : 128;
    rx_size_ = facts_.rx_fifo ? facts_.rx_fifo : high ? 1024 : 256;
    // Bulk packets each way per (micro)frame, spread over it.
    per_frame_ = facts_.packets_per_frame ? facts_.packets_per_frame : high ? 6 : 9;
    slot_ns_ = frame_ns_ / per_frame_;
    next_slot_ns_ = (now_ns() / slot_ns_ + 1) * slot_ns_;
}

double ftdi_double::byte_rate() const {
    return facts_.fixed_byte_rate > 0 ? facts_.fixed_byte_rate : baud_ * facts_.bytes_per_baud;
}

bool ftdi_double::usable(const char* what) {
    if (!plugged_) {
        error_ = std::string(what) + ": LIBUSB_ERROR_NO_DEVICE";
        return false;
    }
    if (!open_) {
        error_ = "USB device unavailable";
        return false;
    }
    return true;
}

bool ftdi_double::control(const char* what, bool fail) {
    if (!usable(what)) return false;
    if (fail) {
        error_ = what;
        return false;
    }
    ++control_transfers;
    // Setup, data and status stages: done at the end of the next frame.
    const std::uint64_t done = next_frame(now_ns()) + frame_ns_;
    host_.wait_us(static_cast<std::uint32_t>((done - std::min(done, now_ns()) + 999) / 1000));
    advance(now_ns());
    return true;
}

void ftdi_double::drive(std::uint8_t pins, std::uint64_t at_ns) {
    if (pins == pins_) return;
    const std::uint64_t us = at_ns / 1000;
    if (us > wire_.now_us()) wire_.advance_us(us - wire_.now_us());
    pins_ = pins;
    writer_.write(0, writer_data(pins));
    if (trace_.empty() || trace_.back().pins != pins) trace_.push_back({pins, at_ns});
}

std::uint8_t ftdi_double::sample_pins() {
    const std::uint8_t status = writer_.read(1);
    std::uint8_t p = pins_;
    if (status & 0x10) p |= ftdi_pin::loop_in;
    if (status & 0x40) p |= ftdi_pin::dout;
    return p;
}

void ftdi_double::play_until(std::uint64_t end_ns) {
    if (mode_ != ftdi_mode::sync_bitbang) {
        tx_.clear();  // the UART sends them as serial characters, not pin states
        return;
    }
    const double period = 1e9 / byte_rate();
    double t = std::max(double(chip_ns_), 0.0);
    while (t < double(end_ns) && !tx_.empty() && rx_.size() < rx_size_) {
        const std::uint8_t b = static_cast<std::uint8_t>(tx_.front() & outputs_);
        tx_.pop_front();
        const std::uint64_t at = static_cast<std::uint64_t>(t);
        const std::uint64_t us = at / 1000;
        if (us > wire_.now_us()) wire_.advance_us(us - wire_.now_us());
        std::uint8_t s;
        if (facts_.sample_after) {
            drive(b, at);
            s = sample_pins();
        } else {
            s = sample_pins();
            drive(b, at);
        }
        rx_.push_back(s);
        ++bytes_played;
        t += period;
    }
    // With nothing to play, or no room for a sample, the pins hold; the clock
    // takes up again once the next frame brings something.
    if (t < double(end_ns)) chip_ns_ = end_ns;
    else chip_ns_ = static_cast<std::uint64_t>(t);
}

void ftdi_double::slot(std::uint64_t at) {
    if (!stalled_) {
        // OUT: a whole packet into the FIFO when it has room, from the
        // oldest transfer, once the frame after its submission has begun.
        if (!outs_.empty() && outs_.front().eligible_ns <= at) {
            out_urb& u = outs_.front();
            const std::size_t pkt = std::min<std::size_t>(u.bytes.size() - u.moved, model_.packet);
            if (tx_.size() + pkt <= tx_size_) {
                tx_.insert(tx_.end(), u.bytes.begin() + long(u.moved),
                           u.bytes.begin() + long(u.moved + pkt));
                u.moved += pkt;
                if (u.moved == u.bytes.size()) outs_.pop_front();
            }
        }
        // IN: a full packet, or a short one once the latency timer has run
        // out, when the host is ready for one.
        const std::size_t data = model_.packet - 2;
        const std::size_t before = host_samples_.size();
        const bool host_ready = at >= host_ready_ns_;
        if (host_ready && rx_.size() >= data) {
            host_samples_.insert(host_samples_.end(), rx_.begin(), rx_.begin() + long(data));
            rx_.erase(rx_.begin(), rx_.begin() + long(data));
            last_packet_ns_ = at;
        } else if (host_ready &&
                   at - std::min(at, last_packet_ns_) >= std::uint64_t(latency_ms_) * 1000000) {
            host_samples_.insert(host_samples_.end(), rx_.begin(), rx_.end());
            rx_.clear();
            last_packet_ns_ = at;
        }
        if (facts_.host_packets_per_s > 0 && host_samples_.size() > before) {
            // On average one packet per gap, however the slots fall.
            const auto gap = std::uint64_t(1e9 / facts_.host_packets_per_s);
            host_ready_ns_ = at - host_ready_ns_ < gap ? host_ready_ns_ + gap : at + gap;
        }
    }
    chip_ns_ = std::max(chip_ns_, at);
    play_until(at + slot_ns_);
}

void ftdi_double::advance(std::uint64_t until_ns) {
    while (next_slot_ns_ <= until_ns) {
        if (outs_.empty() && tx_.empty() && rx_.empty()) {
            // Nothing moves: straight to the last slot.
            next_slot_ns_ += (until_ns - next_slot_ns_) / slot_ns_ * slot_ns_;
            chip_ns_ = std::max(chip_ns_, next_slot_ns_);
        }
        slot(next_slot_ns_);
        next_slot_ns_ += slot_ns_;
    }
}

void ftdi_double::settle() {
    while (plugged_ && !stalled_ && (!outs_.empty() || !tx_.empty())) {
        slot(next_slot_ns_);
        next_slot_ns_ += slot_ns_;
    }
}

ftdi_open_status ftdi_double::open(std::uint16_t vendor, std::uint16_t product,
                                   const std::string& serial, std::string& found_serial) {
    if (!plugged_ || vendor != model_.vendor || product != model_.product ||
        (!serial.empty() && serial != serial_)) {
        error_ = "device not found";
        return ftdi_open_status::not_found;
    }
    switch (open_gives) {
    case ftdi_open_status::busy:
        error_ = "unable to claim usb device. Make sure the default FTDI driver is not in use";
        return open_gives;
    case ftdi_open_status::no_permission:
        error_ = "LIBUSB_ERROR_ACCESS";
        return open_gives;
    case ftdi_open_status::failed:
        error_ = "ftdi_usb_reset failed";
        return open_gives;
    default:
        break;
    }
    open_ = true;
    ++opens;
    // libftdi resets the chip at open: UART mode, default latency timer.
    mode_ = ftdi_mode::reset;
    latency_ms_ = 16;
    baud_ = 9600;
    outs_.clear();
    tx_.clear();
    rx_.clear();
    host_samples_.clear();
    control("ftdi_usb_reset", false);
    found_serial = serial_;
    return ftdi_open_status::ok;
}

bool ftdi_double::set_bitmode(std::uint8_t outputs, std::uint8_t mode) {
    if (!control("unable to configure bitbang mode. Perhaps not a BM/2232C type chip?",
                 fail_bitmode))
        return false;
    mode_ = mode;
    outputs_ = outputs;
    return true;
}

bool ftdi_double::set_baudrate(int rate) {
    if (!control("Setting new baudrate failed", fail_baudrate || rate <= 0)) return false;
    // libftdi: "bitbang baudrates are automatically multiplied by 4".
    const double b = double(rate) * (mode_ != ftdi_mode::reset ? 4 : 1);
    if (model_.chip == ftdi_chip::ft232r) {
        // 3 MHz over a 14-bit divisor with eighths; 0 and 1 mean 3 and 2 MBaud.
        const long d8 = std::clamp(std::lround(3e6 * 8 / b), 0L, 16383L * 8 + 7);
        baud_ = d8 < 12 ? (b > 2.5e6 ? 3e6 : 2e6) : 3e6 * 8 / double(d8);
    } else {
        // 12 MHz with the divide-by-5 off, 3 MHz for the slowest rates.
        const double base = b >= 12e6 / 16384 ? 12e6 : 3e6;
        const long d8 = std::clamp(std::lround(base * 8 / b), 8L, 16383L * 8 + 7);
        baud_ = base * 8 / double(d8);
    }
    return true;
}

bool ftdi_double::set_latency_timer(std::uint8_t ms) {
    if (!control("unable to set latency timer", fail_latency || ms == 0)) return false;
    latency_ms_ = ms;
    return true;
}

bool ftdi_double::purge() {
    if (!control("FTDI purge of RX buffer failed", fail_purge)) return false;
    tx_.clear();
    rx_.clear();
    host_samples_.clear();
    return true;
}

bool ftdi_double::submit(const std::uint8_t* data, std::size_t n) {
    if (!usable("a USB transfer to the adapter")) return false;
    advance(now_ns());
    ++submits;
    largest_submit = std::max(largest_submit, n);
    if (fault_ != fault::none && (fault_size_ == 0 || n == fault_size_) && --fault_at_ == 0) {
        const fault f = fault_;
        fault_ = fault::none;
        switch (f) {
        case fault::fail_transfer:
            error_ = "a USB transfer to the adapter: LIBUSB_ERROR_IO";
            return false;
        case fault::unplug:
            unplug();
            error_ = "a USB transfer to the adapter: LIBUSB_ERROR_NO_DEVICE";
            return false;
        case fault::stall:
            stalled_ = true;
            break;
        case fault::none:
            break;
        }
    }
    outs_.push_back({std::vector<std::uint8_t>(data, data + n), 0, next_frame(now_ns())});
    most_in_flight = std::max(most_in_flight, outs_.size());
    return true;
}

std::size_t ftdi_double::in_flight() const { return outs_.size(); }

bool ftdi_double::receive(std::vector<std::uint8_t>& samples, std::uint32_t wait_us) {
    if (!usable("a USB transfer from the adapter")) return false;
    advance(now_ns());
    if (host_samples_.empty()) {
        const std::uint64_t now = now_ns();
        const std::uint64_t until = std::min(next_slot_ns_, now + std::uint64_t(wait_us) * 1000);
        host_.wait_us(static_cast<std::uint32_t>((until - std::min(until, now) + 999) / 1000));
        advance(now_ns());
    }
    samples.insert(samples.end(), host_samples_.begin(), host_samples_.end());
    host_samples_.clear();
    return true;
}

void ftdi_double::close() { open_ = false; }

void ftdi_double::unplug() {
    advance(now_ns());
    outs_.clear();
    tx_.clear();
    rx_.clear();
    host_samples_.clear();
    drive(0, now_ns());
    writer_.write(0, 0);
    plugged_ = false;
    open_ = false;
    stalled_ = false;
}

void ftdi_double::replug() {
    plugged_ = true;
    stalled_ = false;
    next_slot_ns_ = std::max(next_slot_ns_, (now_ns() / slot_ns_ + 1) * slot_ns_);
}

}  // namespace pagerid::test
