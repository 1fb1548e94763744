#include "ports/ftdi_port.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace pagerid {

namespace {

// The writer leaves status bits 0-3 and 5 open: they read high. BUSY (bit 7)
// floats high too and reads inverted.
constexpr std::uint8_t open_status = 0x2F;

std::string ids(const ftdi_model& m) {
    char b[16];
    std::snprintf(b, sizeof b, "%04x:%04x", m.vendor, m.product);
    return b;
}

}  // namespace

const ftdi_model& ftdi_model_of(ftdi_chip chip) {
    return chip == ftdi_chip::ft232r ? ftdi_models[0] : ftdi_models[1];
}

std::uint8_t ftdi_pins_for(std::uint8_t data) {
    std::uint8_t p = 0;
    if (data & 0x01) p |= ftdi_pin::loop_out;
    if (data & 0x02) p |= ftdi_pin::cs;
    if (data & 0x04) p |= ftdi_pin::sk;
    if ((data & 0x70) == 0x70) p |= ftdi_pin::power;
    if (data & 0x80) p |= ftdi_pin::di;
    return p;
}

std::uint8_t ftdi_status_for(std::uint8_t pins) {
    std::uint8_t s = open_status;
    if (pins & ftdi_pin::loop_in) s |= 0x10;
    if (pins & ftdi_pin::dout) s |= 0x40;
    return s;
}

ftdi_port::ftdi_port(std::unique_ptr<ftdi_usb> usb, clock& clk, ftdi_chip chip, std::string serial,
                     std::FILE* err)
    : usb_(std::move(usb)), clk_(clk), model_(ftdi_model_of(chip)), serial_(std::move(serial)),
      err_(err), closed_(false) {}

ftdi_port::~ftdi_port() {
    // The adapter stays in bit-bang mode with the lines as the run left them
    // (power-down has lowered them all): back in UART mode TXD, RTS# and DTR#
    // would idle high and raise SK, CS and DI.
    if (up_) usb_->flush(written_);
    if (!closed_) usb_->close();
}

std::string ftdi_port::description() const {
    std::string d = std::string(model_.name) + " USB adapter";
    if (!serial_.empty()) d += " " + serial_;
    return d;
}

std::uint64_t ftdi_port::bytes_for(std::uint64_t us) const {
    return (us * 1000 + model_.byte_ns - 1) / model_.byte_ns;
}

bool ftdi_port::send(std::uint8_t pins, std::uint64_t n) {
    if (n == 0) return true;
    std::vector<std::uint8_t> run(static_cast<std::size_t>(n), pins);
    if (!usb_->write(run.data(), run.size())) return false;
    written_ += n;
    return true;
}

void ftdi_port::reset_stream(std::uint64_t now) {
    written_ = 0;
    edge_ = 0;
    sent_ = 0;
    since_us_ = now;
    own_us_ = 0;
    on_pins_ = false;
    step_ = 0;
    context_ = 0;
}

bool ftdi_port::configure(std::string& error) {
    const std::string who = description();
    auto failed = [&](const char* what) {
        error = who + ": " + what + " failed: " + usb_->error_string();
        return false;
    };
    if (!usb_->set_bitmode(ftdi_pin::outputs, true)) return failed("switching to bit-bang mode");
    if (!usb_->set_baudrate(static_cast<int>(1000000000u / model_.byte_ns)))
        return failed("setting the bit-bang rate");
    if (!usb_->purge()) return failed("emptying the adapter's buffers");

    // The lines as the data latch says, held through a check of the byte
    // clock: the run must take as long as its bytes say, or every state on
    // the wire would be shorter than asked.
    reset_stream(clk_.now_us());
    pins_ = ftdi_pins_for(data_);
    const std::uint64_t k = bytes_for(clock_check_us);
    const std::uint64_t t0 = clk_.now_us();
    if (!send(pins_, k) || !usb_->flush(written_)) return failed("writing to the adapter");
    const std::uint64_t took_us = clk_.now_us() - t0;
    const double per_byte_ns = double(took_us) * 1000.0 / double(k - model_.fifo);
    if (per_byte_ns < 0.8 * model_.byte_ns || per_byte_ns > 1.25 * model_.byte_ns) {
        char b[200];
        std::snprintf(b, sizeof b,
                      ": its bit-bang clock plays about %.0f bytes/s, not the %u this program "
                      "sets, so the writer's timing cannot be kept; the adapter is not used",
                      1e9 / per_byte_ns, 1000000000u / model_.byte_ns);
        error = who + b;
        return false;
    }
    edge_ = 0;
    sent_ = k;
    on_pins_ = false;
    since_us_ = clk_.now_us();
    own_us_ = 0;
    return true;
}

bool ftdi_port::start(std::string& error) {
    if (!configure(error)) return false;
    up_ = true;
    return true;
}

void ftdi_port::fail(const char* what) {
    if (!up_) return;
    up_ = false;
    last_attempt_us_ = clk_.now_us();
    if (err_) {
        std::fprintf(err_, "pagerid: %s: %s failed: %s; the writer reads as empty until the "
                           "adapter is back\n",
                     description().c_str(), what, usb_->error_string().c_str());
        std::fflush(err_);
    }
}

void ftdi_port::try_reopen() {
    const std::uint64_t now = clk_.now_us();
    if (now - last_attempt_us_ < reopen_interval_us) return;
    last_attempt_us_ = now;
    if (!closed_) usb_->close();
    closed_ = true;
    std::string found;
    if (usb_->open(model_.vendor, model_.product, serial_, found) != ftdi_open_status::ok) return;
    closed_ = false;
    std::string why;
    if (!configure(why)) {
        usb_->close();
        closed_ = true;
        return;
    }
    up_ = true;
    if (err_) {
        std::fprintf(err_, "pagerid: %s is back\n", description().c_str());
        std::fflush(err_);
    }
}

void ftdi_port::change(std::uint8_t pins) {
    const std::uint64_t t = clk_.now_us();
    const std::uint64_t held = t - since_us_;
    const std::uint64_t asked = held > own_us_ ? held - own_us_ : 0;
    // The state ending now first gets the bytes its run was short of.
    const std::uint64_t need = bytes_for(std::min(asked, cover_cap_us));
    const std::uint64_t extra = need > sent_ ? need - sent_ : 0;
    learned_[context_] = learned_[step_] = std::min(asked, provision_cap_us);

    const std::uint8_t changed = static_cast<std::uint8_t>(pins_ ^ pins);
    const std::uint32_t step = static_cast<std::uint32_t>(changed) << 8 | (pins & changed);
    // Keys: two changes above 0xFFFF, a lone change below, for a context
    // not met yet.
    context_ = std::uint64_t(step_ | 0x10000) << 16 | step;
    step_ = step;
    auto it = learned_.find(context_);
    if (it == learned_.end()) it = learned_.find(step);
    const std::uint64_t expect = it == learned_.end() ? 0 : it->second;
    const std::uint64_t run = bytes_for(expect + expect / 128) + 1;

    // The first fifo + 1 bytes of the new state go in a transfer of their
    // own: once the adapter has taken it, the state is on the pins.
    const std::uint64_t head = std::min<std::uint64_t>(run, model_.fifo + 1);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(extra + head), pins);
    std::fill_n(buf.begin(), static_cast<std::ptrdiff_t>(extra), pins_);
    bool ok = usb_->write(buf.data(), buf.size());
    if (ok) {
        edge_ = written_ + extra;
        written_ += extra + head;
        ok = send(pins, run - head);
    }
    pins_ = pins;
    sent_ = run;
    on_pins_ = false;
    since_us_ = clk_.now_us();
    own_us_ = 0;
    if (!ok) fail("writing to the adapter");
}

bool ftdi_port::sample(std::uint8_t& pins) {
    if (!on_pins_) {
        const std::uint64_t head = std::min<std::uint64_t>(sent_, model_.fifo + 1);
        if (!usb_->flush(edge_ + head)) {
            fail("writing to the adapter");
            return false;
        }
        // The adapter now holds at most fifo bytes; a short state has older
        // ones ahead of it, which play out within their byte periods.
        if (head < model_.fifo + 1)
            clk_.wait_us(static_cast<std::uint32_t>(
                ((model_.fifo + 1 - head) * model_.byte_ns + 999) / 1000));
        on_pins_ = true;
    }
    if (!usb_->read_pins(pins)) {
        fail("reading the pins");
        return false;
    }
    return true;
}

std::uint8_t ftdi_port::read(int reg) {
    switch (reg) {
    case 0:
        return data_;
    case 2:
        return control_;
    case 1: {
        if (!up_) try_reopen();
        if (!up_) return 0xFF;
        const std::uint64_t t0 = clk_.now_us();
        std::uint8_t pins = 0;
        const bool ok = sample(pins);
        own_us_ += clk_.now_us() - t0;
        return ok ? ftdi_status_for(pins) : 0xFF;
    }
    default:
        return 0xFF;
    }
}

void ftdi_port::write(int reg, std::uint8_t v) {
    if (reg == 2) control_ = v;
    if (reg != 0) return;
    data_ = v;
    if (!up_) try_reopen();  // a reopen sets the lines from the latch
    if (!up_) return;
    const std::uint8_t pins = ftdi_pins_for(v);
    if (pins != pins_) change(pins);
}

std::unique_ptr<ftdi_port> open_ftdi_writer(std::unique_ptr<ftdi_usb> usb, std::string_view serial,
                                            clock& clk, std::string& error,
                                            std::string& description, std::FILE* err) {
    if (!usb) {
        error = "this build has no FTDI writer (built with PAGERID_FTDI=OFF)";
        return nullptr;
    }
    const std::string want(serial);
    ftdi_open_status worst = ftdi_open_status::not_found;
    const ftdi_model* worst_model = nullptr;
    std::string worst_text;
    // The order of what to report: a found adapter that cannot be had says
    // more than one that is not there.
    auto rank = [](ftdi_open_status s) {
        switch (s) {
        case ftdi_open_status::no_permission: return 3;
        case ftdi_open_status::busy: return 2;
        case ftdi_open_status::failed: return 1;
        default: return 0;
        }
    };
    for (const ftdi_model& m : ftdi_models) {
        std::string found;
        const ftdi_open_status st = usb->open(m.vendor, m.product, want, found);
        if (st == ftdi_open_status::ok) {
            auto port = std::make_unique<ftdi_port>(std::move(usb), clk, m.chip, found, err);
            if (!port->start(error)) return nullptr;
            description = port->description();
            return port;
        }
        if (rank(st) > rank(worst)) {
            worst = st;
            worst_model = &m;
            worst_text = usb->error_string();
        }
    }
    const std::string who = worst_model ? std::string(worst_model->name) + " USB adapter (" +
                                              ids(*worst_model) + ")"
                                        : "";
    switch (worst) {
    case ftdi_open_status::no_permission:
        error = who + ": permission denied; install the udev rule 60-pagerid-ftdi.rules (the "
                      "package puts it in /usr/lib/udev/rules.d; copy it to /etc/udev/rules.d "
                      "otherwise), run sudo udevadm control --reload && sudo udevadm trigger, "
                      "and plug the adapter in again";
        break;
    case ftdi_open_status::busy:
        error = who + " is held by the kernel's ftdi_sio serial driver or another program and "
                      "could not be taken from it; close what uses its /dev/ttyUSB port, or "
                      "unload the driver: sudo modprobe -r ftdi_sio";
        break;
    case ftdi_open_status::failed:
        error = who + ": cannot open it: " + worst_text;
        break;
    default:
        error = "no FTDI USB adapter found";
        if (!want.empty()) error += " with serial " + want;
        error += " (looked for ";
        for (std::size_t i = 0; i < std::size(ftdi_models); ++i)
            error += std::string(i ? " and " : "") + ids(ftdi_models[i]) + " " + ftdi_models[i].name;
        error += "); plug in the writer's adapter, and see that lsusb lists it";
        break;
    }
    return nullptr;
}

std::unique_ptr<parallel_port> open_ftdi_writer(std::string_view serial, clock& clk,
                                                std::string& error, std::string& description) {
    return open_ftdi_writer(make_libftdi_usb(), serial, clk, error, description);
}

bool parse_ftdi_writer(std::string_view value, std::string& serial, std::string& error) {
    if (value == "ftdi") {
        serial.clear();
        return true;
    }
    constexpr std::string_view prefix = "ftdi:";
    if (value.substr(0, prefix.size()) != prefix) {
        error = "not an FTDI writer: use ftdi or ftdi:SERIAL";
        return false;
    }
    const std::string_view s = value.substr(prefix.size());
    const bool printable = std::all_of(s.begin(), s.end(), [](char c) {
        return std::isgraph(static_cast<unsigned char>(c)) != 0;
    });
    if (s.empty() || !printable) {
        error = "no serial given: use ftdi:SERIAL with the adapter's serial as lsusb -v shows it";
        return false;
    }
    serial = std::string(s);
    return true;
}

}  // namespace pagerid
