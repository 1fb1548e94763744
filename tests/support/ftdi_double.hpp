// An FTDI adapter in asynchronous bit-bang mode on its USB bus, standing in
// for libftdi: bulk writes reach the adapter after a delivery time, its FIFO
// plays one byte per byte period onto eight pins, and the pins drive a writer
// (a parallel_port, such as the simulated writer) as the wiring table says.
// The writer's chip sees the lines on a wire clock of its own, so it lives
// by the adapter's timing, not the host's. The costs charge the host clock
// (virtual in tests, real in benchmarks).
#pragma once
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "ports/ftdi_port.hpp"
#include "ports/port_io.hpp"

namespace pagerid::test {

// What one adapter's USB traffic costs.
struct usb_costs {
    std::uint32_t submit_us = 0;       // host time to hand a write to USB
    std::uint32_t deliver_min_us = 0;  // a bulk write reaches the adapter after
    std::uint32_t deliver_max_us = 0;  //   this long (uniformly within the range)
    std::uint32_t control_us = 0;      // one control transfer (pin read, setup), there and back
    // A full-speed FT232R: 1 ms frames; a bulk write lands within one to
    // eight microframes, a control transfer takes a whole frame.
    static usb_costs full_speed() { return {5, 125, 1000, 1000}; }
    // A high-speed FT232H: 125 us microframes.
    static usb_costs high_speed() { return {5, 125, 250, 250}; }
};

// A state of the pins on the wire, from when it started.
struct wire_state {
    std::uint8_t pins = 0;
    std::uint64_t start_ns = 0;
};

class ftdi_double : public ftdi_usb {
public:
    ftdi_double(clock& host, ftdi_chip chip, parallel_port& writer, virtual_clock& wire,
                usb_costs costs = {}, std::string serial = "A12345", unsigned seed = 1);

    ftdi_open_status open(std::uint16_t vendor, std::uint16_t product, const std::string& serial,
                          std::string& found_serial) override;
    bool set_bitmode(std::uint8_t outputs, bool bitbang) override;
    bool set_baudrate(int rate) override;
    bool write(const std::uint8_t* data, std::size_t n) override;
    bool flush(std::uint64_t bytes) override;
    bool read_pins(std::uint8_t& pins) override;
    bool purge() override;
    void close() override;
    std::string error_string() const override { return error_; }

    // Faults.
    ftdi_open_status open_gives = ftdi_open_status::ok;  // while plugged and matching
    bool fail_bitmode = false, fail_baudrate = false, fail_purge = false;
    bool fail_write = false, fail_read_pins = false;
    std::uint32_t true_byte_ns = 0;  // the adapter's real byte period; 0: as set
    // Pulls the adapter out now: what it had not played yet is lost, the
    // writer's lines drop, and every call fails until replug().
    void unplug();
    void replug() { plugged_ = true; }

    // Plays every byte still queued into the writer.
    void settle();
    // Every state the pins took, in order (consecutive equal states merged).
    const std::vector<wire_state>& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }

    int opens = 0, writes = 0, pin_reads = 0;
    std::uint64_t bytes = 0;  // bytes the adapter was handed
    bool is_open() const { return open_; }

private:
    struct run {
        std::uint8_t pins;
        std::uint64_t first;  // index in the stream
        std::uint64_t count;
        std::uint64_t start_ns;
        std::uint64_t byte_ns;
    };
    struct transfer {
        std::uint64_t first, end;  // byte indices, end exclusive
        std::uint64_t done_ns;     // all its bytes are in the adapter
    };
    bool usable(const char* what);
    std::uint64_t now_ns() const { return host_.now_us() * 1000; }
    void wait_until(std::uint64_t ns);
    void play(std::uint64_t until_ns);
    std::uint64_t start_of(std::uint64_t index) const;
    std::uint64_t period() const { return true_byte_ns ? true_byte_ns : set_byte_ns_; }

    clock& host_;
    ftdi_model model_;
    parallel_port& writer_;
    virtual_clock& wire_;
    usb_costs costs_;
    std::string serial_;
    std::mt19937 rng_;

    bool plugged_ = true, open_ = false, bitbang_ = false;
    std::uint64_t set_byte_ns_ = 1000000;  // as after reset: a slow default
    std::string error_;

    std::uint64_t base_ = 0;     // stream index at open
    std::uint64_t total_ = 0;    // stream index of the next byte
    std::uint64_t last_arrival_ns_ = 0;
    std::uint64_t wire_end_ns_ = 0;  // when the last queued byte has played
    std::deque<run> runs_;           // queued runs, and the last ones played
    std::size_t applied_ = 0;        // runs_[0, applied_) are on the writer already
    std::deque<transfer> transfers_;
    std::uint8_t pins_ = 0;          // outputs as the writer sees them now
    std::vector<wire_state> trace_;
};

}  // namespace pagerid::test
