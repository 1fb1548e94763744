// The writer on a USB adapter: an FT232R or FT232H in synchronous bit-bang
// mode drives the writer's lines in place of a parallel port, and presents
// them as the parallel port in slot 0x378 would, so detection, power-up, the
// link and power-down run unchanged on it.
//
// Timing. The adapter plays one byte of pin states per tick of its byte
// clock and returns one sample of the pins per byte played, and it plays a
// byte only while it has one and room for its sample: a state held for n
// bytes lasts at least n ticks, however USB schedules the transfers. The
// link hands over whole commands as line batches (ports/line_batch.hpp): a
// whole read, a word's write, each turned into one stream of bytes, each
// hold into as many bytes as it needs at the measured clock, each DO read
// into a sample from the middle of the state held before it. Only the ready
// wait after a written word needs an answer before the stream goes on.
// Single accesses (detection, power) are a round trip each.
//
// The byte clock is set from the vendor's rule (AN232R-01: 16 bytes per
// baud-rate period; libftdi sets the chip to 4 times the rate it is given
// while bit-bang is on) and then measured at start, on streams long enough
// that the clock, not USB, would pace them. Other sources give other
// multiples, and USB (or a busy computer) may carry fewer samples than the
// clock plays, so a measurement alone proves nothing: each rate is timed
// again at half the rate. A clock that paced both plays half as fast there;
// when the half plays more than half as fast, USB held the full rate back,
// and the check goes down until a rate USB carries. The holds are sized from
// the upper bound of both timings, so that no state is shorter than asked
// whichever rule the chip follows. A clock that follows no rate is refused.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

enum class ftdi_chip { ft232r, ft232h };

// The adapters the writer works with, by their factory USB IDs.
struct ftdi_model {
    std::uint16_t vendor, product;
    ftdi_chip chip;
    const char* name;
    std::uint32_t byte_rate;   // bytes/s the bit-bang clock is aimed at
    std::uint32_t packet;      // bulk packet size: 64 at full speed, 512 at high speed
    std::uint32_t frame_us;    // USB frame: 1 ms at full speed, 125 us microframes at high
    // The fastest rate libftdi can be given in bit-bang mode: 3 MBaud
    // (FT232R) or 12 MBaud (FT232H) over libftdi's 4.
    std::uint32_t fastest_rate;
};
inline constexpr ftdi_model ftdi_models[2] = {
    {0x0403, 0x6001, ftdi_chip::ft232r, "FT232R", 250000, 64, 1000, 750000},
    {0x0403, 0x6014, ftdi_chip::ft232h, "FT232H", 1000000, 512, 125, 3000000},
};
const ftdi_model& ftdi_model_of(ftdi_chip chip);

// Bytes per baud-rate period in bit-bang mode by the vendor's application
// note, the rule the rate is first set by; and the multiplier libftdi
// applies to the rate it is given while bit-bang is on.
constexpr std::uint32_t ftdi_documented_bytes_per_baud = 16;
constexpr std::uint32_t libftdi_bitbang_multiplier = 4;
// The slowest rate libftdi can be given in bit-bang mode: the baud-rate
// divisor has 14 bits and eighths (3 MHz over 16383.875 is 183 baud).
constexpr int ftdi_slowest_rate = 46;
// The latency timer: a short packet of samples comes back after this.
constexpr std::uint8_t ftdi_latency_ms = 1;

// Which bit-bang pin carries which writer line (FT232R TXD, RXD, RTS#, CTS#,
// DTR#, DSR#, DCD#, RI# and FT232H ADBUS0..7 are bits 0..7). Inputs sit on
// RXD and CTS#, the UART's own inputs, so nothing drives against the writer
// before bit-bang mode is on.
namespace ftdi_pin {
constexpr std::uint8_t sk = 0x01;        // TXD   <- writer D2 (DB-25 pin 4)
constexpr std::uint8_t dout = 0x02;      // RXD   -> writer status bit 6 (pin 10)
constexpr std::uint8_t cs = 0x04;        // RTS#  <- writer D1 (pin 3)
constexpr std::uint8_t loop_in = 0x08;   // CTS#  -> writer SELECT, status bit 4 (pin 13)
constexpr std::uint8_t di = 0x10;        // DTR#  <- writer D7 (pin 9)
constexpr std::uint8_t loop_out = 0x20;  // DSR#  <- writer D0 (pin 2)
constexpr std::uint8_t power = 0xC0;     // DCD#, RI# <- writer D4-D6 (pins 6-8)
constexpr std::uint8_t outputs = sk | cs | di | loop_out | power;
}  // namespace ftdi_pin

// Bit modes (SIO_SET_BITMODE's high byte).
namespace ftdi_mode {
constexpr std::uint8_t reset = 0x00;  // back to the UART
constexpr std::uint8_t sync_bitbang = 0x04;
}  // namespace ftdi_mode

// The adapter's pins for a value of the parallel data register: power only
// while D4, D5 and D6 are all high, as the writer powers the pager.
std::uint8_t ftdi_pins_for(std::uint8_t data);
// The parallel status register for the adapter's pins.
std::uint8_t ftdi_status_for(std::uint8_t pins);

enum class ftdi_open_status { ok, not_found, busy, no_permission, failed };

// The USB calls the writer makes, as a table a test can replace.
class ftdi_usb {
public:
    // libftdi's write chunk: no transfer is longer.
    static constexpr std::size_t chunk = 4096;

    virtual ~ftdi_usb() = default;
    // Opens the first adapter with these IDs (and this serial, unless empty)
    // and gives its serial.
    virtual ftdi_open_status open(std::uint16_t vendor, std::uint16_t product,
                                  const std::string& serial, std::string& found_serial) = 0;
    // outputs: the pins that drive; mode: ftdi_mode.
    virtual bool set_bitmode(std::uint8_t outputs, std::uint8_t mode) = 0;
    // As libftdi's ftdi_set_baudrate: in bit-bang mode the chip is set to
    // libftdi_bitbang_multiplier times rate.
    virtual bool set_baudrate(int rate) = 0;
    virtual bool set_latency_timer(std::uint8_t ms) = 0;
    // Drops whatever the adapter still buffers both ways.
    virtual bool purge() = 0;
    // One bulk OUT transfer of at most chunk bytes, on the bus after the
    // ones submitted before it.
    virtual bool submit(const std::uint8_t* data, std::size_t n) = 0;
    // OUT transfers submitted and not done yet.
    virtual std::size_t in_flight() const = 0;
    // Appends the samples that came back (modem-status bytes taken out),
    // waiting at most wait_us for the bus to move.
    virtual bool receive(std::vector<std::uint8_t>& samples, std::uint32_t wait_us) = 0;
    virtual void close() = 0;
    virtual std::string error_string() const = 0;
};

// libftdi1 behind the table; null in a build without it.
std::unique_ptr<ftdi_usb> make_libftdi_usb();

// What the start-up check found.
struct ftdi_clock {
    int rate = 0;         // the rate given to libftdi that the clock runs at
    double measured = 0;  // bytes/s, the measurement's middle
    double upper = 0;     // bytes/s, the most the clock can be: holds are sized by it
    int settings = 0;     // rates tried to run at, not counting the halves that check them
    double carried = 0;   // bytes/s that came back at the slowest faster rate USB held back; 0: none
    std::string how;      // what the check found, in a user's words
};

class ftdi_port : public parallel_port {
public:
    // Takes an adapter already opened as chip with serial; start() sets it up.
    ftdi_port(std::unique_ptr<ftdi_usb> usb, clock& clk, ftdi_chip chip, std::string serial,
              std::FILE* err = stderr);
    ~ftdi_port() override;
    ftdi_port(const ftdi_port&) = delete;
    ftdi_port& operator=(const ftdi_port&) = delete;

    // Synchronous bit-bang, the byte clock set and checked, empty buffers,
    // the lines as the latch says. False with a message.
    bool start(std::string& error);

    // 0 data latch (a copy, no USB), 1 status from the pins (a round trip),
    // 2 control (a copy: the writer uses no control line). Writing the data
    // register puts the new state on the pins before it returns. Any access
    // the adapter fails, and any while it is lost, throws port_error.
    std::uint8_t read(int reg) override;
    void write(int reg, std::uint8_t v) override;
    // A lost adapter is opened and set up again here, and nowhere else.
    void operation_starts() override;
    bool plays_batches() const override { return true; }
    void play(line_batch& b) override;

    std::string description() const;
    bool up() const { return up_; }
    const ftdi_clock& byte_clock() const { return clock_; }
    ftdi_usb& usb() { return *usb_; }
    // Bytes a hold of us takes at the measured clock's upper bound.
    std::uint64_t bytes_for(std::uint64_t us) const;

    // Length of each byte-clock check at start.
    static constexpr std::uint64_t clock_check_us = 450000;
    // A state is never shorter than this on the wire (the chip's minimums
    // are 250 ns).
    static constexpr std::uint32_t min_state_ns = 500;
    // Bytes of a state read for a sample: the middle one is used.
    static constexpr std::size_t sampled_bytes = 3;
    // An adapter that moves nothing for this long is taken as lost.
    static constexpr std::uint64_t stall_us = 1000000;

private:
    // One timing of the byte clock, bytes/s: the middle, and the most its
    // arrival error leaves.
    struct timing {
        double mid = 0, upper = 0;
    };
    bool configure(std::string& error);
    // Times a stream of the lines as they are; expect (bytes/s, a guess)
    // only sizes its transfers.
    bool measure(double expect, timing& t, std::string& error);
    // Plays n bytes and puts their samples in samples; then, with until_mask,
    // holds the last state until a sample shows it or until_limit_us pass.
    // progress(samples so far) after each batch of samples that came back.
    bool stream(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& samples,
                const std::function<void(std::size_t)>& progress, std::uint8_t until_mask,
                std::uint32_t until_limit_us, bool& until_met);
    std::size_t min_state_bytes() const;
    [[noreturn]] void lost(const std::string& what);
    void need_up();

    std::unique_ptr<ftdi_usb> usb_;
    clock& clk_;
    ftdi_model model_;
    std::string serial_;
    std::FILE* err_;

    std::uint8_t data_ = 0, control_ = 0;
    std::uint8_t pins_ = 0;  // the state last played
    bool up_ = false;
    bool closed_ = true;
    std::string why_lost_;
    ftdi_clock clock_;
    std::size_t discard_ = 0;  // samples still to come of bytes no one waits for
};

// The writer on the first FT232R or FT232H found (serial empty) or on the one
// with that serial. Null with a message a user can act on. description names
// the adapter, e.g. "FT232R USB adapter A12345".
std::unique_ptr<parallel_port> open_ftdi_writer(std::string_view serial, clock& clk,
                                                std::string& error, std::string& description);
// The same over any table of calls (tests, benchmarks).
std::unique_ptr<ftdi_port> open_ftdi_writer(std::unique_ptr<ftdi_usb> usb, std::string_view serial,
                                            clock& clk, std::string& error,
                                            std::string& description, std::FILE* err = stderr);

// Reads the value of --writer=ftdi or --writer=ftdi:SERIAL.
bool parse_ftdi_writer(std::string_view value, std::string& serial, std::string& error);

}  // namespace pagerid
