// An emulated FT232R or FT232H at the USB level: a sysfs usb_device with its
// descriptors and a node under /dev/bus/usb in a testbed, and every usbdevfs
// request libusb makes on it answered as the chip answers on the bus
// (facts from the chips' datasheets and AN232R-01, not from the writer):
//
//   - control transfers: the FTDI vendor requests (reset and purge, baud
//     rate as a divisor of 3 MHz with eighths on the FT232R, 0 and 1 meaning
//     3 and 2 MBaud, of 12 MHz on the FT232H; latency timer; bit mode; read
//     pins) and GET_DESCRIPTOR for the strings, each done a frame later;
//   - bulk OUT on 0x02: packets into the TX FIFO in the bus's slots, while
//     it has room, transfers in the order submitted, from the frame after
//     their submission;
//   - bulk IN on 0x81: packets of 64 (full speed) or 512 bytes (high
//     speed), each starting with the two modem-status bytes, sent when full
//     or when the latency timer has run out; a transfer takes packets until
//     a short one or until it is full;
//   - synchronous bit-bang: one byte played per tick of the byte clock,
//     which is a chosen number of bytes per baud-rate period (the sources
//     give 1, 5, 16 or 20), one sample of the pins per byte, no byte played
//     without room for its sample; the sample shows the pins just before or
//     just after its byte is driven, as chosen (the sources differ);
//   - 1 ms frames at full speed, 125 us microframes at high speed, on the
//     real clock (the program under test runs on it too).
//
// The pins drive a writer (the simulated writer with its 93C46, on a wire
// clock that follows the bytes' times). Faults at the n-th bulk OUT
// transfer: it fails (-EPIPE), the adapter is pulled out (-ENODEV from then
// on; the lines drop), or it stops answering.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devices/testbed.hpp"
#include "platform/clock.hpp"
#include "ports/ftdi_port.hpp"
#include "ports/port_io.hpp"

namespace pagerid::test {

// What the sources leave open about the chip.
struct emulated_facts {
    std::uint32_t bytes_per_baud = 16;  // byte clock per baud-rate period
    bool sample_after = false;          // a sample shows the pins after its byte is driven
};

class emulated_ftdi : public ioctl_device {
public:
    enum class fault { none, fail_transfer, unplug, stall };

    // writer and wire are not owned; wire is the writer's chip's clock.
    emulated_ftdi(ftdi_chip chip, parallel_port& writer, virtual_clock& wire,
                  emulated_facts facts = {}, std::string serial = "EMU00001");

    // Puts the device and its node bus/usb/001/002 into tb.
    void install(testbed& tb);
    // The n-th bulk OUT transfer from now (1 = the next) meets f.
    void arm(fault f, int nth);
    // The same, counted from the first transfer that clocks the chip (CS,
    // SK and the power lines high at once): nth = 1 is that transfer, so the
    // fault lands inside the first read or write whatever the start-up took.
    void arm_in_operation(fault f, int nth);
    void replug();

    // Under the lock: what it has seen.
    int bulk_out_transfers() const;
    std::size_t largest_bulk_out() const;
    std::uint64_t bytes_played() const;
    double byte_rate() const;  // bytes/s, as the chip's clock runs now
    // Since the baud rate was last set: the part of the chip's time spent
    // with a byte to play and no room for its sample, waiting for the host
    // to take samples (0 when nothing was played).
    double held_back() const;
    std::mutex& lock() const { return mu_; }
    // The pin states with their times (ns from the device's start), merged.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> trace() const;

    bool handle(UMockdevIoctlClient* client) override;

private:
    struct urb {
        UMockdevIoctlData* data = nullptr;    // the struct usbdevfs_urb
        UMockdevIoctlData* buffer = nullptr;  // its buffer
        unsigned long addr = 0;
        UMockdevIoctlClient* client = nullptr;  // the open file it came from
        unsigned char type = 0, endpoint = 0;
        int length = 0, actual = 0, status = 0;
        std::uint64_t eligible_ns = 0, done_ns = 0;
        bool done = false;
    };
    std::uint64_t now_ns() const;
    void advance(std::uint64_t until_ns);
    void slot(std::uint64_t at_ns);
    void play_until(std::uint64_t end_ns);
    void drive(std::uint8_t pins, std::uint64_t at_ns);
    void control(urb& u);
    void complete(urb& u, int status, std::uint64_t at_ns);
    void pull_out();

    ftdi_chip chip_;
    parallel_port& writer_;
    virtual_clock& wire_;
    emulated_facts facts_;
    std::string serial_;
    std::uint32_t packet_, frame_ns_, slot_ns_, tx_size_, rx_size_;
    std::uint64_t start_ns_;

    mutable std::mutex mu_;
    bool plugged_ = true, stalled_ = false;
    fault fault_ = fault::none;
    int fault_at_ = 0;
    bool fault_waits_for_clock_ = false;
    std::uint8_t mode_ = 0, outputs_ = 0, latency_ms_ = 16, pins_ = 0;
    double baud_ = 9600;
    std::uint64_t next_slot_ns_ = 0, last_packet_ns_ = 0;
    double chip_ns_ = 0;
    std::deque<std::uint8_t> tx_, rx_;
    std::deque<urb> urbs_;  // submitted, in order; done ones wait to be reaped
    UMockdevIoctlClient* current_ = nullptr;  // the open file now using the device
    int outs_ = 0;
    std::size_t largest_out_ = 0;
    std::uint64_t played_ = 0;
    double rate_played_ns_ = 0, rate_held_ns_ = 0;  // since the baud rate was set
    std::vector<std::pair<std::uint8_t, std::uint64_t>> trace_;
};

}  // namespace pagerid::test
