/*
 * Emulates an FTDI USB adapter at the level of usbdevfs requests, with the writer wired to its
 * pins. Nothing runs in the background: each request that reaches handle() first brings the
 * emulation up to the present, slot by slot, and is then answered. Submitted transfers queue in
 * urbs_; slot() carries their packets to and from the chip's two buffers, play_until() turns
 * buffered bytes into pin changes and samples, and a later reap hands the finished transfer back.
 * handle() holds mu_ throughout, so the helpers it calls must not call the public getters, which
 * take the same mutex.
 */
#include "devices/ftdi_device.hpp"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "support/ftdi_double.hpp"

namespace pagerid::test {

namespace {

std::uint64_t steady_ns() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// Two lower-case digits a byte with nothing between them, as the descriptors attribute in
// install() needs: 18, 1 gives "1201".
std::string hex(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// A USB string descriptor: total length, type 3, then UTF-16LE, made by putting a zero after each
// character, so the text must be ASCII. "FTDI" gives a length of 2 + 2 * 4 = 10. The length is one
// byte, which limits the text to 126 characters.
std::vector<std::uint8_t> string_descriptor(const std::string& text) {
    std::vector<std::uint8_t> d = {std::uint8_t(2 + 2 * text.size()), 3};
    for (char c : text) {
        d.push_back(std::uint8_t(c));
        d.push_back(0);
    }
    return d;
}

}  // namespace

emulated_ftdi::emulated_ftdi(ftdi_chip chip, parallel_port& writer, virtual_clock& wire,
                             emulated_facts facts, std::string serial)
    : chip_(chip), writer_(writer), wire_(wire), facts_(facts), serial_(std::move(serial)) {
    const bool high = chip == ftdi_chip::ft232h;
    packet_ = high ? 512 : 64;
    // The bus's own beat: a 125 us microframe at high speed, a 1 ms frame at full speed. Submitted
    // transfers start, and control transfers end, on its multiples.
    frame_ns_ = high ? 125000 : 1000000;
    // A slot is the time for one packet each way: 125000 / 6 = 20833 ns for the FT232H, 1000000 /
    // 9 = 111111 ns for the FT232R. This caps the throughput at 64 bytes per 111 us on the FT232R.
    slot_ns_ = frame_ns_ / (high ? 6 : 9);
    // FT232R: 128 and 256 bytes, which is which uncertain; FT232H 1 KiB each.
    tx_size_ = high ? 1024 : 128;
    rx_size_ = high ? 1024 : 256;
    // Zero of the emulation's time. Every time kept in this class counts from here, so none may be
    // mixed with a raw steady_ns().
    start_ns_ = steady_ns();
    next_slot_ns_ = slot_ns_;
}

std::uint64_t emulated_ftdi::now_ns() const { return steady_ns() - start_ns_; }

// Describes the device to the testbed as sysfs and udev would show it, then takes over the ioctls
// on its node. The chip type has to agree in the product number, the bcd number, the speed and the
// strings, since a program may tell the chips apart by any of them.
void emulated_ftdi::install(testbed& tb) {
    const bool high = chip_ == ftdi_chip::ft232h;
    const std::uint16_t product = high ? 0x6014 : 0x6001, bcd = high ? 0x0900 : 0x0600;
    // The endpoints' packet size, low byte first: 512 gives 0x00, 0x02. It comes from packet_ so
    // that the descriptors agree with the packets slot() really moves.
    const std::uint8_t mp_lo = std::uint8_t(packet_ & 0xFF), mp_hi = std::uint8_t(packet_ >> 8);
    const std::vector<std::uint8_t> desc = {
        // device
        18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x03, 0x04, std::uint8_t(product & 0xFF),
        std::uint8_t(product >> 8), std::uint8_t(bcd & 0xFF), std::uint8_t(bcd >> 8), 1, 2, 3, 1,
        // configuration, one interface with its two bulk endpoints
        9, 2, 32, 0, 1, 1, 0, 0xA0, 45,
        9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2,
        7, 5, 0x81, 2, mp_lo, mp_hi, 0,
        7, 5, 0x02, 2, mp_lo, mp_hi, 0};
    char ids[64];
    std::snprintf(ids, sizeof ids, "A: idVendor=0403\nA: idProduct=%04x\nA: bcdDevice=%04x\n", product, bcd);
    std::ostringstream dump;
    dump << "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
         << "N: bus/usb/001/002\n"
         << "E: DEVNAME=/dev/bus/usb/001/002\n"
         << "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: DRIVER=usb\n"
         << "E: PRODUCT=403/" << std::hex << product << "/" << bcd << std::dec << "\n"
         << "E: BUSNUM=001\nE: DEVNUM=002\nE: MAJOR=189\nE: MINOR=1\n"
         << ids
         << "A: busnum=1\nA: devnum=2\nA: speed=" << (high ? "480" : "12") << "\n"
         << "A: bConfigurationValue=1\nA: bNumConfigurations=1\nA: maxchild=0\n"
         << "A: manufacturer=FTDI\nA: product=" << (high ? "FT232H" : "FT232R USB UART") << "\n"
         << "A: serial=" << serial_ << "\n"
         << "A: dev=189:1\n"
         << "H: descriptors=" << hex(desc) << "\n";
    tb.add_from_string(dump.str());
    tb.attach("/dev/bus/usb/001/002", *this);
}

// The fault strikes at the nth bulk OUT submit from now, 1 being the next one. It strikes once and
// is then disarmed.
void emulated_ftdi::arm(fault f, int nth) {
    std::lock_guard<std::mutex> g(mu_);
    fault_ = f;
    fault_at_ = nth;
}

// As arm(), but the count starts with the first OUT transfer that holds a byte with chip select,
// clock and power all high. That transfer counts itself, so nth = 1 hits it, and whatever the
// program sends while merely setting up is passed over.
void emulated_ftdi::arm_in_operation(fault f, int nth) {
    std::lock_guard<std::mutex> g(mu_);
    fault_ = f;
    fault_at_ = nth;
    fault_waits_for_clock_ = true;
}

// Mode 0 is what a freshly powered chip has: bytes sent to it are dropped by play_until() until
// the program sets the bit mode again.
void emulated_ftdi::replug() {
    std::lock_guard<std::mutex> g(mu_);
    plugged_ = true;
    stalled_ = false;
    mode_ = 0;
}

int emulated_ftdi::bulk_out_transfers() const {
    std::lock_guard<std::mutex> g(mu_);
    return outs_;
}

std::size_t emulated_ftdi::largest_bulk_out() const {
    std::lock_guard<std::mutex> g(mu_);
    return largest_out_;
}

std::uint64_t emulated_ftdi::bytes_played() const {
    std::lock_guard<std::mutex> g(mu_);
    return played_;
}

double emulated_ftdi::byte_rate() const {
    std::lock_guard<std::mutex> g(mu_);
    return baud_ * facts_.bytes_per_baud;
}

// Share of the time since the last baud rate request that the chip had bytes to play but no room
// for their samples. 0 when nothing was played or held yet, which also avoids 0 / 0.
double emulated_ftdi::held_back() const {
    std::lock_guard<std::mutex> g(mu_);
    const double all = rate_played_ns_ + rate_held_ns_;
    return all > 0 ? rate_held_ns_ / all : 0;
}

std::vector<std::pair<std::uint8_t, std::uint64_t>> emulated_ftdi::trace() const {
    std::lock_guard<std::mutex> g(mu_);
    return trace_;
}

// Sets the pins at a given time. The wire clock is moved first, and even when no pin changes, so
// that the EEPROM behind the writer sees the right time at its next access. It only moves forward,
// in whole microseconds. Writer and trace hear of real changes only.
void emulated_ftdi::drive(std::uint8_t pins, std::uint64_t at_ns) {
    const std::uint64_t us = at_ns / 1000;
    if (us > wire_.now_us()) wire_.advance_us(us - wire_.now_us());
    if (pins == pins_) return;
    pins_ = pins;
    writer_.write(0, writer_data(pins));
    trace_.emplace_back(pins, at_ns);
}

// Plays buffered bytes from chip_ns_ up to end_ns. Each byte played leaves exactly one sample, so
// a full sample buffer stops the output as well: the chip waits and loses nothing.
void emulated_ftdi::play_until(std::uint64_t end_ns) {
    if (mode_ != ftdi_mode::sync_bitbang) {
        tx_.clear();  // sent as serial characters by the UART
        chip_ns_ = double(end_ns);
        return;
    }
    const double period = 1e9 / (baud_ * facts_.bytes_per_baud);
    // Kept as a fraction so that rounding does not add up over many bytes. The last byte may run
    // past the end: at 1000 ns a byte, a slot from 0 to 111111 starts 112 bytes if they are there
    // and leaves chip_ns_ at 112000, where the next slot goes on.
    double t = chip_ns_;
    while (t < double(end_ns) && !tx_.empty() && rx_.size() < rx_size_) {
        const std::uint8_t b = static_cast<std::uint8_t>(tx_.front() & outputs_);
        tx_.pop_front();
        const std::uint64_t at = static_cast<std::uint64_t>(t);
        // The sample: the pins as they are just before or just after the
        // byte is driven.
        drive(facts_.sample_after ? b : pins_, at);
        // Register 1 is the writer's status. Its two input lines are read after the clock was
        // moved to this byte's time and merged with the output pins into one sample.
        const std::uint8_t status = writer_.read(1);
        std::uint8_t s = pins_;
        if (status & 0x10) s |= ftdi_pin::loop_in;
        if (status & 0x40) s |= ftdi_pin::dout;
        drive(b, at);
        rx_.push_back(s);
        ++played_;
        rate_played_ns_ += period;
        t += period;
    }
    // With time left and bytes waiting, only a full sample buffer can have ended the loop: the
    // rest of the span counts as held back.
    if (t < double(end_ns) && !tx_.empty()) rate_held_ns_ += double(end_ns) - t;
    chip_ns_ = t < double(end_ns) ? double(end_ns) : t;
}

void emulated_ftdi::complete(urb& u, int status, std::uint64_t at_ns) {
    u.status = status;
    u.done = true;
    u.done_ns = at_ns;
}

// One slot of bus time: at most one OUT packet into tx_, at most one IN packet out of rx_, then
// the chip plays to the slot's end. Samples made in this slot can therefore leave in the next one
// at the earliest. A stall stops both bulk directions, while bytes already buffered still play.
void emulated_ftdi::slot(std::uint64_t at) {
    if (!stalled_) {
        for (urb& u : urbs_) {
            if (u.done || u.type != USBDEVFS_URB_TYPE_BULK || u.endpoint != 0x02) continue;
            // Break, not continue: transfers on one endpoint go in the order of their submission,
            // so a later one must not overtake the first unfinished one.
            if (u.eligible_ns > at) break;
            const int pkt = std::min<int>(u.length - u.actual, int(packet_));
            // A packet is taken whole or not at all. Without room for all of it, it is tried again
            // in the next slot.
            if (tx_.size() + std::size_t(pkt) > tx_size_) break;
            const std::uint8_t* src = u.buffer ? u.buffer->data : nullptr;
            for (int k = 0; k < pkt; ++k) tx_.push_back(src[u.actual + k]);
            u.actual += pkt;
            if (u.actual == u.length) complete(u, 0, at);
            break;
        }
        for (urb& u : urbs_) {
            if (u.done || u.type != USBDEVFS_URB_TYPE_BULK || u.endpoint != 0x81) continue;
            // One packet into the oldest IN transfer, which ends with a short
            // packet or when it is full.
            const std::size_t data = packet_ - 2;
            const bool full = rx_.size() >= data;
            // A partly filled packet waits until the latency timer has run out since the last
            // packet. Then it goes with what there is, even with the two status bytes alone. The
            // min keeps the unsigned difference from wrapping.
            if (!full && at - std::min(at, last_packet_ns_) < std::uint64_t(latency_ms_) * 1000000) break;
            const int room = u.length - u.actual;
            const std::size_t n = std::min<std::size_t>(std::min(rx_.size(), data),
                                                        std::size_t(std::max(0, room - 2)));
            std::uint8_t* dst = u.buffer ? u.buffer->data + u.actual : nullptr;
            if (dst && room >= 2) {
                dst[0] = 0x01;  // modem status
                dst[1] = 0x60;  // line status: transmitter empty
                for (std::size_t k = 0; k < n; ++k) dst[2 + k] = rx_[k];
            }
            rx_.erase(rx_.begin(), rx_.begin() + long(n));
            u.actual += int(std::min<std::size_t>(2 + n, std::size_t(std::max(0, room))));
            // On the FT232R, 62 samples and the status bytes fill a 64-byte packet and the
            // transfer goes on; 10 samples make 12 bytes, a short packet, which ends it.
            if (2 + n < packet_ || u.actual >= u.length) complete(u, 0, at);
            last_packet_ns_ = at;
            break;
        }
    }
    // A chip that fell behind does not make up idle time, and one whose last byte ran into this
    // slot keeps its later start.
    chip_ns_ = std::max(chip_ns_, double(at));
    play_until(at + slot_ns_);
}

// Runs every slot that has begun by until_ns. After a long pause between requests the missed slots
// are run one by one, each with its own time.
void emulated_ftdi::advance(std::uint64_t until_ns) {
    while (next_slot_ns_ <= until_ns) {
        slot(next_slot_ns_);
        next_slot_ns_ += slot_ns_;
    }
}

void emulated_ftdi::pull_out() {
    plugged_ = false;
    tx_.clear();
    rx_.clear();
    // drive() puts the fall of the pins into the trace; the write after it clears the writer's
    // data register even when the pins were already 0 and drive() did nothing.
    drive(0, now_ns());
    writer_.write(0, 0);
}

// Handles a control transfer: eight setup bytes, then the data in the same buffer. The effect is
// immediate, but the end is dated one to two frames ahead, so a reap finds it only then: submitted
// at 2.4 ms on the FT232R, it ends at 4 ms. An unknown request ends with -EPIPE, as a stalled
// endpoint does.
void emulated_ftdi::control(urb& u) {
    const std::uint8_t* b = u.buffer ? u.buffer->data : nullptr;
    const std::uint64_t done = (now_ns() / frame_ns_ + 2) * frame_ns_;
    if (!b || u.length < 8) {
        complete(u, -EPIPE, done);
        return;
    }
    const std::uint8_t type = b[0], request = b[1];
    const std::uint16_t value = std::uint16_t(b[2] | b[3] << 8), index = std::uint16_t(b[4] | b[5] << 8);
    const std::uint16_t want = std::uint16_t(b[6] | b[7] << 8);
    std::vector<std::uint8_t> in;
    bool ok = true;
    if (type == 0x40) {
        switch (request) {
        case 0:  // reset; 1 purges the samples, 2 the bytes to play
            if (value == 0 || value == 1) rx_.clear();
            if (value == 0 || value == 2) tx_.clear();
            break;
        case 3: {  // baud rate: a 14-bit divisor and an eighths code
            // The FT232H carries the upper divisor bits in the index's high byte, the FT232R in
            // the index itself.
            const std::uint32_t hi = chip_ == ftdi_chip::ft232h ? std::uint32_t(index >> 8) : index;
            const std::uint32_t enc = value | hi << 16;
            static const int eighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};
            // Value 0x4006 with index 0 gives 6 and code 1, which is 4 eighths: 6.5, so 3e6 / 6.5
            // = 461538 baud on the FT232R. Divisors 0 and 1 are special cases there.
            const double div = double(enc & 0x3FFF) +
                               eighths[((enc >> 14) & 3) | (((enc >> 16) & 1) << 2)] / 8.0;
            if (chip_ == ftdi_chip::ft232r) {
                baud_ = div == 0 ? 3e6 : div == 1 ? 2e6 : 3e6 / div;
            } else {
                const double base = (enc & 0x20000) ? 12e6 : 3e6;
                baud_ = div <= 1 ? base : base / div;
            }
            // held_back() speaks of the latest rate only, so a rate the program tried and gave up
            // does not count.
            rate_played_ns_ = rate_held_ns_ = 0;
            break;
        }
        case 9:
            latency_ms_ = std::uint8_t(std::max<int>(1, value & 0xFF));
            break;
        case 11:
            // The low byte masks each byte as it is played, so a pin that is not an output is
            // driven as 0; the high byte is the mode.
            outputs_ = std::uint8_t(value & 0xFF);
            mode_ = std::uint8_t(value >> 8);
            break;
        default:
            break;  // flow control, data characteristics, modem lines: no effect here
        }
    } else if (type == 0xC0 && request == 12) {
        // The pins as they are now, read past the sample buffer and in any mode.
        std::uint8_t s = pins_;
        const std::uint8_t status = writer_.read(1);
        if (status & 0x10) s |= ftdi_pin::loop_in;
        if (status & 0x40) s |= ftdi_pin::dout;
        in = {s};
    } else if (type == 0xC0 && request == 10) {
        in = {latency_ms_};
    } else if (type == 0xC0 && request == 5) {
        in = {0x01, 0x60};
    } else if (type == 0x80 && request == 6 && (value >> 8) == 3) {
        switch (value & 0xFF) {
        case 0: in = {4, 3, 0x09, 0x04}; break;
        case 1: in = string_descriptor("FTDI"); break;
        case 2: in = string_descriptor(chip_ == ftdi_chip::ft232h ? "FT232H" : "FT232R USB UART"); break;
        case 3: in = string_descriptor(serial_); break;
        default: ok = false;
        }
    } else {
        ok = false;
    }
    if (!ok) {
        complete(u, -EPIPE, done);
        return;
    }
    // The answer is cut to what was asked for and to the room behind the setup bytes.
    const std::size_t n = std::min<std::size_t>({in.size(), want, std::size_t(u.length - 8)});
    if (n) std::memcpy(u.buffer->data + 8, in.data(), n);
    u.actual = int(type & 0x80 ? n : want);
    complete(u, 0, done);
}

// Answers one ioctl. True means it has been answered; false leaves an unknown request to the
// caller. The clock is advanced before anything else, so each request sees the chip as it is at
// that moment.
bool emulated_ftdi::handle(UMockdevIoctlClient* client) {
    std::lock_guard<std::mutex> g(mu_);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    advance(now_ns());
    auto answer = [&](int result, int err) {
        umockdev_ioctl_client_complete(client, result, err);
        return true;
    };
    if (!plugged_) return answer(-1, ENODEV);
    // One file uses the device at a time: what an earlier one left
    // submitted went with it (the kernel kills a closed file's URBs).
    if (client != current_) {
        // Each entry of urbs_ owns a reference to its request data and, if it has one, to its
        // buffer. Whoever removes an entry has to drop both.
        for (urb& u : urbs_) {
            if (u.buffer) g_object_unref(u.buffer);
            g_object_unref(u.data);
        }
        urbs_.clear();
        current_ = client;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        ioctl_data d = ioctl_arg_bytes(client, sizeof(std::uint32_t));
        if (!d) return answer(-1, EFAULT);
        // No optional usbdevfs feature is offered, so the host has to do with plain submits and
        // reaps.
        const std::uint32_t caps = 0;
        std::memcpy(d->data, &caps, sizeof caps);
        return answer(0, 0);
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
        return answer(-1, ENODATA);  // no kernel driver bound
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
        return answer(0, 0);
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        GError* e = nullptr;
        UMockdevIoctlData* d = arg ? umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &e) : nullptr;
        if (e) g_error_free(e);
        if (!d) return answer(-1, EFAULT);
        usbdevfs_urb x;
        std::memcpy(&x, d->data, sizeof x);
        urb u;
        u.data = d;
        u.client = client;
        // The address of the URB in the program's own memory, by which a discard names it later.
        u.addr = d->client_addr;
        u.type = x.type;
        u.endpoint = x.endpoint;
        u.length = x.buffer_length;
        if (x.buffer_length > 0) {
            e = nullptr;
            u.buffer = umockdev_ioctl_data_resolve(d, offsetof(usbdevfs_urb, buffer),
                                                   std::size_t(x.buffer_length), &e);
            if (e) g_error_free(e);
        }
        const std::uint64_t now = now_ns();
        if (u.type == USBDEVFS_URB_TYPE_CONTROL) {
            control(u);
        } else if (u.type == USBDEVFS_URB_TYPE_BULK && u.endpoint == 0x02) {
            ++outs_;
            largest_out_ = std::max(largest_out_, std::size_t(u.length));
            if (fault_waits_for_clock_ && u.buffer) {
                constexpr std::uint8_t clocking = ftdi_pin::cs | ftdi_pin::sk | ftdi_pin::power;
                const std::uint8_t* b = u.buffer->data;
                for (int i = 0; i < u.length && fault_waits_for_clock_; ++i)
                    if ((b[i] & clocking) == clocking) fault_waits_for_clock_ = false;
            }
            // The order of the tests matters: the count goes down only while a fault is armed and
            // the clocking has been seen.
            if (fault_ != fault::none && !fault_waits_for_clock_ && --fault_at_ == 0) {
                const fault f = fault_;
                fault_ = fault::none;
                if (f == fault::unplug) {
                    pull_out();
                    // This transfer is not in urbs_ yet, so its references are dropped here.
                    if (u.buffer) g_object_unref(u.buffer);
                    g_object_unref(u.data);
                    return answer(-1, ENODEV);
                }
                // Marked done at once, so slot() passes over it and none of its bytes reach the
                // pins.
                if (f == fault::fail_transfer) complete(u, -EPIPE, (now / frame_ns_ + 1) * frame_ns_);
                if (f == fault::stall) stalled_ = true;
            }
            // A transfer waits for the next frame to begin: submitted at 2.4 ms on the FT232R, its
            // first packet can go at 3 ms.
            u.eligible_ns = (now / frame_ns_ + 1) * frame_ns_;
        } else if (!(u.type == USBDEVFS_URB_TYPE_BULK && u.endpoint == 0x81)) {
            complete(u, -EPIPE, now);
        }
        // Failed transfers are queued too: the submit succeeds, and the program learns of the
        // failure when it reaps.
        urbs_.push_back(u);
        return answer(0, 0);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        const std::uint64_t now = now_ns();
        auto it = urbs_.end();
        // The transfer that ended first is reaped first, across all endpoints. One whose end is
        // dated in the future is not yet visible.
        for (auto i = urbs_.begin(); i != urbs_.end(); ++i)
            if (i->done && i->done_ns <= now && (it == urbs_.end() || i->done_ns < it->done_ns)) it = i;
        if (it == urbs_.end()) return answer(-1, EAGAIN);
        ioctl_data slot_ptr = ioctl_arg_bytes(client, sizeof(void*));
        if (!slot_ptr) return answer(-1, EFAULT);
        usbdevfs_urb x;
        // The whole structure is read back and only the results changed, so the program's other
        // fields come back as it set them.
        std::memcpy(&x, it->data->data, sizeof x);
        x.status = it->status;
        x.actual_length = it->actual;
        std::memcpy(it->data->data, &x, sizeof x);
        umockdev_ioctl_data_set_ptr(slot_ptr.get(), 0, it->data);
        umockdev_ioctl_client_complete(client, 0, 0);
        if (it->buffer) g_object_unref(it->buffer);
        g_object_unref(it->data);
        urbs_.erase(it);
        return true;
    }
    case USBDEVFS_DISCARDURB: {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        unsigned long addr = 0;
        // The argument is itself the address of the URB, so it is compared and not followed.
        if (arg && arg->data_len >= int(sizeof addr)) std::memcpy(&addr, arg->data, sizeof addr);
        for (urb& u : urbs_)
            if (!u.done && u.addr == addr) {
                // A discarded transfer stays in the list, with the bytes moved so far, until it is
                // reaped. One already done cannot be discarded and gives EINVAL.
                complete(u, -ENOENT, now_ns());
                return answer(0, 0);
            }
        return answer(-1, EINVAL);
    }
    default:
        return false;
    }
}

}  // namespace pagerid::test
