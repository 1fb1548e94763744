// ports/: the writer's registers however they are reached — this interface and the port bus, ppdev, the FTDI adapter, the trace.
//
// I/O port access by address, as the PC's IN and OUT instructions give it.
#pragma once
#include <cstdint>
#include <stdexcept>

#include "ports/line_batch.hpp"

namespace pagerid {

// A register the backend could not reach: an ioctl or a USB transfer failed,
// or the device went away. Thrown by the access itself, never answered with
// made-up bits; the operation under way (a read, a write and its check) has
// then not happened and must say so. what() names the device and the cause.
struct port_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class port_io {
public:
    virtual ~port_io() = default;
    // Called by the system before each whole operation on the writer (a
    // read, a write with its check, a detection): the one moment a backend
    // that lost its device may try to get it back. Never mid-operation.
    virtual void operation_starts() {}
    virtual std::uint8_t inb(std::uint16_t port) = 0;
    virtual void outb(std::uint16_t port, std::uint8_t v) = 0;
    // On byte-wide ports a word access is the low byte at port, the high at port + 1.
    virtual std::uint16_t inw(std::uint16_t port) {
        std::uint16_t lo = inb(port);
        return static_cast<std::uint16_t>(lo | (inb(static_cast<std::uint16_t>(port + 1)) << 8));
    }
    virtual void outw(std::uint16_t port, std::uint16_t v) {
        outb(port, static_cast<std::uint8_t>(v & 0xFF));
        outb(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(v >> 8));
    }
    // Whether the port whose data register is at data_port plays a whole
    // line_batch in one go; the link then hands it batches instead of
    // making the accesses one by one. Plain ports do not.
    virtual bool plays_batches(std::uint16_t data_port) const {
        (void)data_port;
        return false;
    }
    // Plays b on that port; throws port_error when it could not.
    virtual void play(std::uint16_t data_port, line_batch& b) {
        (void)data_port;
        (void)b;
        throw port_error("this port plays no line batches");
    }
};

// How fast the writer's serial lines are clocked: every clock phase lasts
// at least phase_us, and a whole read starts after read_pause_us with CS low.
// The standard pace is the BIOS wait unit, 976 us, and 50 of them.
struct wire_pace {
    std::uint32_t phase_us = 976;
    std::uint32_t read_pause_us = 50 * 976;
    bool fast = false;  // the opt-in fast link
    bool operator==(const wire_pace&) const = default;
};

// The three registers of one PC parallel port: 0 data, 1 status, 2 control.
class parallel_port {
public:
    virtual ~parallel_port() = default;
    // Both throw port_error when the register cannot be reached.
    virtual std::uint8_t read(int reg) = 0;
    virtual void write(int reg, std::uint8_t v) = 0;
    // As port_io::operation_starts, passed on by the bus.
    virtual void operation_starts() {}
    // As port_io::plays_batches and play, for this port's registers.
    virtual bool plays_batches() const { return false; }
    virtual void play(line_batch& b) {
        (void)b;
        throw port_error("this port plays no line batches");
    }
};

// The PC's I/O space as the system sees it: up to three parallel ports in the
// legacy slots 0x378, 0x278 and 0x3BC, the interrupt controller's mask register
// at 0x21 (a plain register, never real hardware), and nothing else: an empty
// address reads 0xFF and ignores writes.
class port_bus : public port_io {
public:
    static constexpr std::uint16_t slot_base[3] = {0x378, 0x278, 0x3BC};
    static constexpr std::uint16_t pic_mask_port = 0x21;

    // slot 1..3; the bus does not own the port.
    void attach(int slot, parallel_port* p);
    parallel_port* attached(int slot) const;

    std::uint8_t inb(std::uint16_t port) override;
    void outb(std::uint16_t port, std::uint8_t v) override;
    void operation_starts() override;
    bool plays_batches(std::uint16_t data_port) const override;
    void play(std::uint16_t data_port, line_batch& b) override;

    std::uint8_t pic_mask() const { return pic_mask_; }

private:
    parallel_port* find(std::uint16_t port, int& reg) const;
    parallel_port* slots_[3] = {nullptr, nullptr, nullptr};
    std::uint8_t pic_mask_ = 0x38;  // IRQ 3, 4 and 5 masked, IRQ 7 open
};

}  // namespace pagerid
