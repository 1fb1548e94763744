// An FT232R or FT232H on its USB bus, standing in for libftdi and libusb
// behind the writer's table of USB calls, modelled on what the chips are
// documented to do (the adapters' datasheets, AN232R-01, libftdi's docs),
// not on the writer's own figures:
//  - vendor requests: bit mode (synchronous bit-bang plays and samples),
//    baud rate as libftdi sends it (4 times the rate asked while bit-bang is
//    on; FT232R 3 MHz over a divisor in eighths, 0 and 1 meaning 3 and 2
//    MBaud; FT232H 12 MHz), latency timer, purge; each one a control
//    transfer of at least one frame;
//  - the byte clock: a chosen number of bytes per baud-rate period, since
//    the sources disagree (1, 5, 16, 20);
//  - synchronous bit-bang: one byte of the TX FIFO played per tick, one
//    sample of all eight pins per byte into the RX buffer, no byte played
//    without room for its sample; the sample shows the pins just before or
//    just after its byte is driven, as chosen;
//  - the bus: 1 ms frames at full speed (64-byte packets), 125 us
//    microframes at high speed (512-byte packets), each with a few bulk
//    packet slots each way; an OUT transfer starts in the frame after its
//    submission and moves a packet into the TX FIFO in a slot where the
//    FIFO has room, transfers in the order they were submitted; the samples
//    go up in packets whose first two bytes are modem status (taken out
//    before the table gives them back), a packet when full, or short when
//    the latency timer has run out;
//  - the host: it may take IN packets more slowly than the bus offers them
//    (a busy computer), and the chip's buffer then fills and holds it back;
//  - faults: unplugged (every call fails with LIBUSB_ERROR_NO_DEVICE, the
//    writer's lines drop), a failed transfer, an adapter that stops
//    answering, at chosen OUT transfers; failed vendor requests at open.
// The pins drive a writer (a parallel_port, such as the simulated writer)
// through the wiring table; its chip lives on a wire clock of its own that
// follows the adapter's byte times. Costs charge the host clock (virtual in
// tests, real in benchmarks).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "ports/ftdi_port.hpp"
#include "ports/port_io.hpp"

namespace pagerid::test {

// The writer's DB-25 data lines as the adapter's output pins drive them (the
// wiring of the README), for every model of an adapter with the writer on it.
std::uint8_t writer_data(std::uint8_t pins);

// A state of the pins on the wire, from when it started.
struct wire_state {
    std::uint8_t pins = 0;
    std::uint64_t start_ns = 0;
};

// The facts of one adapter that the sources leave open, and its bus.
struct adapter_facts {
    std::uint32_t bytes_per_baud = 16;  // byte clock per baud-rate period
    std::uint32_t tx_fifo = 0;          // host -> pins, bytes; 0: the chip's smaller figure
    std::uint32_t rx_fifo = 0;          // samples -> host
    bool sample_after = false;          // a sample shows the pins after its byte is driven
    std::uint32_t packets_per_frame = 0;  // each way; 0: what the bus speed carries
    double fixed_byte_rate = 0;  // a clone whose clock ignores the baud rate, bytes/s; 0: none
    // A busy computer (or an emulated bus) that takes at most this many IN
    // packets a second; the samples wait in the chip meanwhile. 0: no limit.
    double host_packets_per_s = 0;
};

class ftdi_double : public ftdi_usb {
public:
    ftdi_double(clock& host, ftdi_chip chip, parallel_port& writer, virtual_clock& wire,
                adapter_facts facts = {}, std::string serial = "A12345");

    ftdi_open_status open(std::uint16_t vendor, std::uint16_t product, const std::string& serial,
                          std::string& found_serial) override;
    bool set_bitmode(std::uint8_t outputs, std::uint8_t mode) override;
    bool set_baudrate(int rate) override;
    bool set_latency_timer(std::uint8_t ms) override;
    bool purge() override;
    bool submit(const std::uint8_t* data, std::size_t n) override;
    std::size_t in_flight() const override;
    bool receive(std::vector<std::uint8_t>& samples, std::uint32_t wait_us) override;
    void close() override;
    std::string error_string() const override { return error_; }

    // Faults at open and set-up.
    ftdi_open_status open_gives = ftdi_open_status::ok;  // while plugged and matching
    bool fail_bitmode = false, fail_baudrate = false, fail_latency = false, fail_purge = false;
    // Faults at the n-th OUT transfer from now (1 = the next), as set by
    // arm(): it fails, the adapter is pulled out as it is submitted, or the
    // adapter stops answering from then on.
    enum class fault { none, fail_transfer, unplug, stall };
    // only_size: count only transfers of that many bytes (0: all).
    void arm(fault f, int at_submit, std::size_t only_size = 0) {
        fault_ = f;
        fault_at_ = at_submit;
        fault_size_ = only_size;
    }
    // Pulls the adapter out now: what it had not played is lost, the
    // writer's lines drop, and every call fails until replug().
    void unplug();
    void replug();

    // Every state the pins took, in order (consecutive equal states merged).
    const std::vector<wire_state>& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }
    // Lets the chip play everything it holds (tests' end of a run).
    void settle();

    double byte_rate() const;  // the byte clock as the chip runs it now, bytes/s
    int opens = 0, submits = 0, control_transfers = 0;
    std::size_t largest_submit = 0, most_in_flight = 0;
    std::uint64_t bytes_played = 0;
    bool is_open() const { return open_; }

private:
    struct out_urb {
        std::vector<std::uint8_t> bytes;
        std::size_t moved = 0;
        std::uint64_t eligible_ns = 0;  // the frame after its submission
    };
    std::uint64_t next_frame(std::uint64_t ns) const { return (ns / frame_ns_ + 1) * frame_ns_; }
    bool usable(const char* what);
    bool control(const char* what, bool fail);
    std::uint64_t now_ns() const { return host_.now_us() * 1000; }
    void advance(std::uint64_t until_ns);
    void slot(std::uint64_t at_ns);
    void play_until(std::uint64_t end_ns);
    void drive(std::uint8_t pins, std::uint64_t at_ns);
    std::uint8_t sample_pins();

    clock& host_;
    ftdi_model model_;
    parallel_port& writer_;
    virtual_clock& wire_;
    adapter_facts facts_;
    std::string serial_;
    std::uint32_t frame_ns_, tx_size_, rx_size_, per_frame_, slot_ns_;

    bool plugged_ = true, open_ = false, stalled_ = false;
    std::uint8_t mode_ = 0, outputs_ = 0, latency_ms_ = 16;
    double baud_ = 9600;
    std::string error_;
    fault fault_ = fault::none;
    int fault_at_ = 0;
    std::size_t fault_size_ = 0;

    std::uint64_t next_slot_ns_ = 0;  // the next bus slot not yet processed
    std::uint64_t chip_ns_ = 0;        // when the chip can play its next byte
    std::uint64_t last_packet_ns_ = 0;
    std::uint64_t host_ready_ns_ = 0;  // when the host takes its next IN packet
    std::deque<out_urb> outs_;
    std::deque<std::uint8_t> tx_, rx_;
    std::vector<std::uint8_t> host_samples_;
    std::uint8_t pins_ = 0;  // outputs as driven now
    std::vector<wire_state> trace_;
};

}  // namespace pagerid::test
