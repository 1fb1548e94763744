// The writer on a USB adapter: an FT232R or FT232H in asynchronous bit-bang
// mode drives the writer's lines in place of a parallel port, and presents
// them as the parallel port in slot 0x378 would, so detection, power-up, the
// link and power-down run unchanged on it.
//
// Timing. Every state of the eight pins goes to the adapter as a run of equal
// bytes that its bit-bang clock plays one per byte period, so the adapter's
// FIFO, not USB scheduling, decides how long a state lasts on the wire: a run
// of n bytes holds its state at least n byte periods, whenever its transfer
// arrives. A state is sent the moment it is written, with a run as long as
// the hold this kind of step had last time (learned from the two line
// changes that lead to it, or the last one alone when that pair is new);
// when the host holds it longer, the next
// change first sends the missing bytes. So no state is shorter on the wire
// than the host held it outside this port's own calls (the link's waits),
// line changes cost no round trip, and only a status read waits for the
// adapter: until the current state is surely on the pins, then one pin read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

enum class ftdi_chip { ft232r, ft232h };

// The adapters the writer works with, by their factory USB IDs.
struct ftdi_model {
    std::uint16_t vendor, product;
    ftdi_chip chip;
    const char* name;
    std::uint32_t byte_ns;  // bit-bang byte period this program sets
    std::uint32_t fifo;     // bytes the adapter buffers towards the pins
};
inline constexpr ftdi_model ftdi_models[2] = {
    {0x0403, 0x6001, ftdi_chip::ft232r, "FT232R", 2000, 128},  // 500,000 bytes/s
    {0x0403, 0x6014, ftdi_chip::ft232h, "FT232H", 500, 1024},  // 2,000,000 bytes/s
};
const ftdi_model& ftdi_model_of(ftdi_chip chip);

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

// The adapter's pins for a value of the parallel data register: power only
// while D4, D5 and D6 are all high, as the writer powers the pager.
std::uint8_t ftdi_pins_for(std::uint8_t data);
// The parallel status register for the adapter's pins.
std::uint8_t ftdi_status_for(std::uint8_t pins);

enum class ftdi_open_status { ok, not_found, busy, no_permission, failed };

// The libftdi calls the writer makes, as a table a test can replace.
class ftdi_usb {
public:
    virtual ~ftdi_usb() = default;
    // Opens the first adapter with these IDs (and this serial, unless empty)
    // and gives its serial.
    virtual ftdi_open_status open(std::uint16_t vendor, std::uint16_t product,
                                  const std::string& serial, std::string& found_serial) = 0;
    // outputs: the pins that drive; bitbang false returns to the UART.
    virtual bool set_bitmode(std::uint8_t outputs, bool bitbang) = 0;
    // Bit-bang bytes per second.
    virtual bool set_baudrate(int rate) = 0;
    // Hands bytes to USB without waiting for the adapter to take them.
    virtual bool write(const std::uint8_t* data, std::size_t n) = 0;
    // Waits until the first `bytes` bytes written since open are in the adapter.
    virtual bool flush(std::uint64_t bytes) = 0;
    // The pins as they are now (one control transfer).
    virtual bool read_pins(std::uint8_t& pins) = 0;
    // Drops whatever the adapter still buffers.
    virtual bool purge() = 0;
    virtual void close() = 0;
    virtual std::string error_string() const = 0;
};

// libftdi1 behind the table; null in a build without it.
std::unique_ptr<ftdi_usb> make_libftdi_usb();

class ftdi_port : public parallel_port {
public:
    // Takes an adapter already opened as chip with serial; start() sets it up.
    ftdi_port(std::unique_ptr<ftdi_usb> usb, clock& clk, ftdi_chip chip, std::string serial,
              std::FILE* err = stderr);
    ~ftdi_port() override;
    ftdi_port(const ftdi_port&) = delete;
    ftdi_port& operator=(const ftdi_port&) = delete;

    // Bit-bang mode, byte rate, empty buffers, all lines low, and a check of
    // the adapter's byte clock. False with a message.
    bool start(std::string& error);

    // 0 data latch (a copy, no USB), 1 status from the pins, 2 control (a
    // copy: the writer uses no control line). While the adapter is gone,
    // status reads give 0xFF as with no writer and writes only change the
    // copies; the next access a while after a failure opens it again.
    std::uint8_t read(int reg) override;
    void write(int reg, std::uint8_t v) override;

    std::string description() const;
    bool up() const { return up_; }
    ftdi_usb& usb() { return *usb_; }

    // Holds longer than this are idle time between operations, not steps of
    // the link (its longest wait is 50 units, 48.8 ms): they are kept at
    // least this long on the wire.
    static constexpr std::uint64_t cover_cap_us = 60000;
    // A step's run is never sent for more than this ahead of time.
    static constexpr std::uint64_t provision_cap_us = 2500;
    // How often a lost adapter is looked for again.
    static constexpr std::uint64_t reopen_interval_us = 1000000;
    // Length of the byte-clock check at start.
    static constexpr std::uint64_t clock_check_us = 60000;

private:
    bool configure(std::string& error);
    void change(std::uint8_t pins);
    bool sample(std::uint8_t& pins);
    bool send(std::uint8_t pins, std::uint64_t n);
    std::uint64_t bytes_for(std::uint64_t us) const;
    void fail(const char* what);
    void try_reopen();
    void reset_stream(std::uint64_t now);

    std::unique_ptr<ftdi_usb> usb_;
    clock& clk_;
    ftdi_model model_;
    std::string serial_;
    std::FILE* err_;

    std::uint8_t data_ = 0, control_ = 0;
    bool up_ = false;
    bool closed_ = true;
    std::uint64_t last_attempt_us_ = 0;

    // The byte stream since the adapter was opened.
    std::uint8_t pins_ = 0;           // state last sent
    std::uint64_t written_ = 0;       // bytes handed to USB
    std::uint64_t edge_ = 0;          // index of the current state's first byte
    std::uint64_t sent_ = 0;          // bytes of the current state
    std::uint64_t since_us_ = 0;      // host time the current state was set
    std::uint64_t own_us_ = 0;        // time spent inside this port since then
    bool on_pins_ = false;            // the current state is known to be on the pins
    std::uint32_t step_ = 0;          // the last line change, as (changed << 8 | new)
    std::uint64_t context_ = 0;       // the two changes that led to the current state
    // Hold per context (and per lone change), microseconds.
    std::map<std::uint64_t, std::uint64_t> learned_;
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
