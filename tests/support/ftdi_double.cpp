#include "support/ftdi_double.hpp"

#include <algorithm>

namespace pagerid::test {

namespace {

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

}  // namespace

ftdi_double::ftdi_double(clock& host, ftdi_chip chip, parallel_port& writer, virtual_clock& wire,
                         usb_costs costs, std::string serial, unsigned seed)
    : host_(host), model_(ftdi_model_of(chip)), writer_(writer), wire_(wire), costs_(costs),
      serial_(std::move(serial)), rng_(seed) {}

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

void ftdi_double::wait_until(std::uint64_t ns) {
    const std::uint64_t now = now_ns();
    if (ns > now) host_.wait_us(static_cast<std::uint32_t>((ns - now + 999) / 1000));
}

std::uint64_t ftdi_double::start_of(std::uint64_t index) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->first <= index) {
            const std::uint64_t off = std::min(index - it->first, it->count - 1);
            return it->start_ns + off * it->byte_ns;
        }
    return 0;  // played long ago
}

void ftdi_double::play(std::uint64_t until_ns) {
    while (applied_ < runs_.size() && runs_[applied_].start_ns <= until_ns) {
        const run& r = runs_[applied_++];
        const std::uint64_t us = r.start_ns / 1000;
        if (us > wire_.now_us()) wire_.advance_us(us - wire_.now_us());
        if (r.pins != pins_) {
            pins_ = r.pins;
            writer_.write(0, writer_data(pins_));
        }
        if (trace_.empty() || trace_.back().pins != r.pins) trace_.push_back({r.pins, r.start_ns});
    }
    // Played runs are kept only as long as the FIFO's timing needs them.
    while (applied_ > 0 && runs_.front().first + runs_.front().count + model_.fifo + 1 < total_) {
        runs_.pop_front();
        --applied_;
    }
}

void ftdi_double::settle() { play(~std::uint64_t(0) >> 1); }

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
    host_.wait_us(3 * costs_.control_us);
    open_ = true;
    bitbang_ = false;
    ++opens;
    base_ = total_;
    transfers_.clear();
    found_serial = serial_;
    return ftdi_open_status::ok;
}

bool ftdi_double::set_bitmode(std::uint8_t outputs, bool bitbang) {
    if (!usable("setting the bit mode")) return false;
    if (fail_bitmode) {
        error_ = "unable to configure bitbang mode. Perhaps not a BM/2232C type chip?";
        return false;
    }
    host_.wait_us(costs_.control_us);
    bitbang_ = bitbang && outputs == ftdi_pin::outputs;
    return true;
}

bool ftdi_double::set_baudrate(int rate) {
    if (!usable("setting the baud rate")) return false;
    if (fail_baudrate || rate <= 0) {
        error_ = "Setting new baudrate failed";
        return false;
    }
    host_.wait_us(costs_.control_us);
    set_byte_ns_ = 1000000000ull / static_cast<std::uint64_t>(rate);
    return true;
}

bool ftdi_double::purge() {
    if (!usable("purging the buffers")) return false;
    if (fail_purge) {
        error_ = "FTDI purge of RX buffer failed";
        return false;
    }
    const std::uint64_t now = now_ns();
    play(now);
    while (runs_.size() > applied_ && runs_.back().start_ns > now) runs_.pop_back();
    wire_end_ns_ = std::max(now, std::min(wire_end_ns_, now));
    transfers_.clear();
    host_.wait_us(costs_.control_us);
    return true;
}

bool ftdi_double::write(const std::uint8_t* data, std::size_t n) {
    if (!usable("usb bulk write failed")) return false;
    if (fail_write) {
        error_ = "usb bulk write failed";
        return false;
    }
    host_.wait_us(costs_.submit_us);
    ++writes;
    bytes += n;
    std::uniform_int_distribution<std::uint32_t> deliver(costs_.deliver_min_us,
                                                         std::max(costs_.deliver_min_us,
                                                                  costs_.deliver_max_us));
    // Bulk transfers on one endpoint arrive in the order they were sent.
    const std::uint64_t arrival =
        std::max(last_arrival_ns_, now_ns() + std::uint64_t(deliver(rng_)) * 1000);
    last_arrival_ns_ = arrival;
    const std::uint64_t first = total_;
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j < n && data[j] == data[i]) ++j;
        const std::uint8_t pins = bitbang_ ? static_cast<std::uint8_t>(data[i] & ftdi_pin::outputs) : 0;
        const std::uint64_t start = std::max(arrival, wire_end_ns_);
        runs_.push_back({pins, total_, j - i, start, period()});
        total_ += j - i;
        wire_end_ns_ = start + (j - i) * period();
        i = j;
    }
    // The adapter takes byte k once byte k - fifo has started to play.
    std::uint64_t done = arrival;
    if (n > 0 && total_ - 1 >= model_.fifo)
        done = std::max(done, start_of(total_ - 1 - model_.fifo));
    transfers_.push_back({first - base_, total_ - base_, done});
    return true;
}

bool ftdi_double::flush(std::uint64_t n) {
    if (!usable("usb bulk write failed")) return false;
    std::uint64_t done = 0;
    while (!transfers_.empty() && transfers_.front().first < n) {
        done = std::max(done, transfers_.front().done_ns);
        transfers_.pop_front();
    }
    wait_until(done);
    return true;
}

bool ftdi_double::read_pins(std::uint8_t& pins) {
    if (!usable("read pins failed")) return false;
    if (fail_read_pins) {
        error_ = "read pins failed";
        return false;
    }
    ++pin_reads;
    // The adapter answers halfway through the control transfer.
    const std::uint64_t sample = now_ns() + std::uint64_t(costs_.control_us) * 500;
    play(sample);
    const std::uint8_t status = writer_.read(1);
    pins = pins_;
    if (status & 0x10) pins |= ftdi_pin::loop_in;
    if (status & 0x40) pins |= ftdi_pin::dout;
    host_.wait_us(costs_.control_us);
    return true;
}

void ftdi_double::close() { open_ = false; }

void ftdi_double::unplug() {
    const std::uint64_t now = now_ns();
    play(now);
    runs_.clear();
    applied_ = 0;
    transfers_.clear();
    wire_end_ns_ = last_arrival_ns_ = now;
    const std::uint64_t us = now / 1000;
    if (us > wire_.now_us()) wire_.advance_us(us - wire_.now_us());
    pins_ = 0;
    writer_.write(0, 0);
    if (trace_.empty() || trace_.back().pins != 0) trace_.push_back({0, now});
    plugged_ = false;
    open_ = false;
}

}  // namespace pagerid::test
