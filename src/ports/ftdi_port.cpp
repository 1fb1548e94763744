#include "ports/ftdi_port.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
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
    if (!closed_) usb_->close();
}

std::string ftdi_port::description() const {
    std::string d = std::string(model_.name) + " USB adapter";
    if (!serial_.empty()) d += " " + serial_;
    return d;
}

std::uint64_t ftdi_port::bytes_for(std::uint64_t us) const {
    return static_cast<std::uint64_t>(std::ceil(double(us) * clock_.upper / 1e6));
}

std::size_t ftdi_port::min_state_bytes() const {
    return std::max<std::size_t>(1, std::size_t(std::ceil(min_state_ns * clock_.upper / 1e9)));
}

void ftdi_port::lost(const std::string& what) {
    const std::string cause = what + " failed: " + usb_->error_string();
    if (up_ && err_) {
        std::fprintf(err_, "pagerid: %s: %s; the operation under way fails, and the adapter is "
                           "looked for again before the next one\n",
                     description().c_str(), cause.c_str());
        std::fflush(err_);
    }
    up_ = false;
    why_lost_ = cause;
    throw port_error(description() + ": " + cause);
}

void ftdi_port::need_up() {
    if (!up_) throw port_error(description() + " is lost (" + why_lost_ + ")");
}

bool ftdi_port::stream(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& samples,
                       const std::function<void(std::size_t)>& progress, std::uint8_t until_mask,
                       std::uint32_t until_limit_us, bool& until_met) {
    const std::size_t n = bytes.size();
    samples.clear();
    samples.reserve(n);
    until_met = false;
    // Each transfer is at most one chunk; two are queued on the endpoint at
    // most, in order, so that the adapter never waits for the host between
    // two of them.
    constexpr std::size_t depth = 2;
    const std::uint8_t held = n ? bytes.back() : pins_;
    // While waiting for a status, the held state goes on in slices of one
    // packet's worth of samples, one slice at a time.
    const std::vector<std::uint8_t> slice(model_.packet - 2, held);
    std::size_t sent = 0, poll_sent = 0, poll_got = 0;
    bool polling = false, gave_up = false;
    std::uint64_t poll_t0 = 0, last_move = clk_.now_us();
    std::vector<std::uint8_t> buf;
    for (;;) {
        while (usb_->in_flight() < depth && sent < n) {
            const std::size_t m = std::min(ftdi_usb::chunk, n - sent);
            if (!usb_->submit(bytes.data() + sent, m)) lost("writing to the adapter");
            sent += m;
        }
        // The first slice goes right behind the stream, so that the packet
        // with its last samples fills and comes back without waiting for
        // the latency timer; later ones once the one before has gone in.
        if (sent == n && until_mask && !until_met && !gave_up &&
            (poll_sent == 0 ? usb_->in_flight() < depth : usb_->in_flight() == 0) &&
            poll_sent - poll_got < slice.size() * 2) {
            if (!usb_->submit(slice.data(), slice.size())) lost("writing to the adapter");
            poll_sent += slice.size();
        }
        if (samples.size() >= n && (!until_mask || until_met || gave_up)) break;
        buf.clear();
        if (!usb_->receive(buf, model_.frame_us)) lost("reading from the adapter");
        const std::uint64_t now = clk_.now_us();
        std::size_t i = 0;
        for (; discard_ > 0 && i < buf.size(); ++i) --discard_;
        if (!buf.empty()) last_move = now;
        const std::size_t before = samples.size();
        std::size_t behind_last = 0;  // samples taken on the wire after the stream's last
        for (; i < buf.size(); ++i) {
            if (samples.size() < n) {
                samples.push_back(buf[i]);
                if (samples.size() == n) {
                    behind_last = buf.size() - i - 1;
                    // The stream's last byte is already the state waited in.
                    if (ftdi_status_for(buf[i]) & until_mask) until_met = true;
                }
                continue;
            }
            ++poll_got;
            if (ftdi_status_for(buf[i]) & until_mask) until_met = true;
        }
        if (progress && samples.size() > before) progress(samples.size());
        if (until_mask && samples.size() >= n && !until_met) {
            // The wire has reached the wait: from here it is elapsed time.
            if (!polling) {
                // The wait began on the wire when the stream's last sample
                // was taken: before this packet came, by the samples taken
                // behind it at the clock's fastest.
                polling = true;
                const auto behind_us = std::uint64_t(double(behind_last) * 1e6 / clock_.upper);
                poll_t0 = now - std::min(now, behind_us);
            }
            if (now - poll_t0 >= until_limit_us) gave_up = true;
        }
        if (now - last_move > stall_us) {
            discard_ = 0;
            lost("waiting for the adapter's samples");
        }
    }
    // Samples of held bytes that nobody waits for come in with the next stream.
    discard_ += (n + poll_sent) - (samples.size() + poll_got);
    return true;
}

bool ftdi_port::measure(double expect, timing& t, std::string& error) {
    // The lines as they are, streamed without a break for clock_check_us;
    // timed from once the stream runs to its end, on the samples that come
    // back. A sample reaches the host at most a packet's filling (or the
    // latency timer) plus a frame after it was taken: that bounds the error.
    // Each transfer holds about 16 ms of the clock, so that two queued keep
    // it busy and what is still queued at the end drains soon at a slow rate.
    auto piece_for = [&](double rate) {
        return std::clamp<std::size_t>(std::size_t(rate * 0.016), 4 * model_.packet, ftdi_usb::chunk);
    };
    std::size_t piece = piece_for(expect);
    const std::vector<std::uint8_t> run(ftdi_usb::chunk, pins_);
    const std::uint64_t warm = 4 * model_.packet, enough = 8 * model_.packet;
    std::uint64_t sent = 0, got = 0, n_a = 0, n_b = 0, t_a = 0, t_b = 0;
    std::uint64_t last_move = clk_.now_us();
    std::vector<std::uint8_t> buf;
    bool timing_on = false, stop = false;
    while (!stop || got < sent) {
        while (!stop && usb_->in_flight() < 2) {
            if (!usb_->submit(run.data(), piece)) {
                error = description() + ": writing to the adapter failed: " + usb_->error_string();
                return false;
            }
            sent += piece;
        }
        buf.clear();
        if (!usb_->receive(buf, model_.frame_us)) {
            error = description() + ": reading from the adapter failed: " + usb_->error_string();
            return false;
        }
        const std::uint64_t now = clk_.now_us();
        std::size_t i = 0;
        for (; discard_ > 0 && i < buf.size(); ++i) --discard_;
        const std::uint64_t fresh = buf.size() - i;
        if (fresh) last_move = now;
        got += fresh;
        if (fresh && !stop) {
            if (!timing_on && got >= warm) {
                timing_on = true;
                n_a = got;
                t_a = now;
            } else if (timing_on) {
                n_b = got;
                t_b = now;
                if (t_b > t_a) piece = piece_for(double(n_b - n_a) * 1e6 / double(t_b - t_a));
                if (now - t_a >= clock_check_us && n_b - n_a >= enough) stop = true;
            }
        }
        if (now - last_move > stall_us) {
            error = description() + ": the adapter gives back no samples of its pins in "
                                    "synchronous bit-bang mode";
            return false;
        }
    }
    if (t_b <= t_a || n_b <= n_a) {
        error = description() + ": its bit-bang clock could not be timed";
        return false;
    }
    const double span = double(t_b - t_a), n = double(n_b - n_a);
    t.mid = n * 1e6 / span;
    const double fill_us = std::min(double(ftdi_latency_ms) * 1000,
                                    double(model_.packet - 2) * 1e6 / t.mid);
    // And a little for the host's own delay in taking them.
    const double late_us = fill_us + model_.frame_us + 1000;
    if (span <= 4 * late_us) {
        error = description() + ": its bit-bang clock could not be timed";
        return false;
    }
    t.upper = n * 1e6 / (span - late_us);
    return true;
}

namespace {

// Two timings agree within this: each one's arrival error (under 1 %) and
// the divisor's eighths.
constexpr double agree = 0.02;
// A clock this close to the rate aimed at stays there.
constexpr double near_aim = 0.05;
// Below a rate USB held back, the next try is this part of what USB
// carried there, and only when it is at least worth times faster than the
// rate found carried.
constexpr double headroom = 0.9, worth = 1.05;
// Pairs of timings in all.
constexpr int most_steps = 16;

__attribute__((format(printf, 1, 2))) std::string said(const char* fmt, ...) {
    char b[400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return b;
}

}  // namespace

bool ftdi_port::configure(std::string& error) {
    const std::string who = description();
    auto failed = [&](const char* what) {
        error = who + ": " + what + " failed: " + usb_->error_string();
        return false;
    };
    auto refuse = [&](const std::string& why) {
        error = who + ": " + why + "; the writer's timing cannot be kept, so the adapter is not used";
        return false;
    };
    if (!usb_->set_bitmode(ftdi_pin::outputs, ftdi_mode::sync_bitbang))
        return failed("switching to synchronous bit-bang mode");
    if (!usb_->set_latency_timer(ftdi_latency_ms)) return failed("setting the latency timer");
    if (!usb_->purge()) return failed("emptying the adapter's buffers");
    discard_ = 0;
    pins_ = ftdi_pins_for(data_);
    clock_ = {};

    const double want = model_.byte_rate;
    // Even, so that half of it is exactly half, and within the divisor's reach.
    const double top = double(model_.fastest_rate);
    auto even = [top](double r) {
        return int(std::lround(std::clamp(r, 2.0 * ftdi_slowest_rate, top) / 2)) * 2;
    };
    int setting = 0;  // the rate the adapter runs at now
    auto time_at = [&](int rate, double expect, timing& t) {
        if (rate != setting) {
            if (!usb_->set_baudrate(rate)) return failed("setting the bit-bang rate");
            setting = rate;
        }
        return measure(expect, t, error);
    };

    // By the vendor's rule first, then aimed again by what that showed: a
    // guess, which the pairs below check.
    int rate = even(want / double(ftdi_documented_bytes_per_baud * libftdi_bitbang_multiplier));
    timing full;
    ++clock_.settings;
    if (!time_at(rate, want, full)) return false;
    int held = 0;        // the slowest rate USB was found to hold back
    double carried = 0;  // what came back there
    if (std::fabs(full.mid - want) > near_aim * want) {
        const int first = rate;
        const timing at_first = full;
        // At most 32 times up: the sources' rules lie within 16 of the vendor's.
        rate = even(std::min(want * rate / full.mid, 32.0 * rate));
        ++clock_.settings;
        if (!time_at(rate, want, full)) return false;
        // Up, but by less than the rates' ratio: USB held the new rate back,
        // and the first may have been held too; the pairs start there.
        if (rate > first && full.mid * first < at_first.mid * rate * (1 - agree)) {
            held = rate;
            carried = full.mid;
            rate = first;
            full = at_first;
        }
    }

    // Each rate is timed again at its half. A clock that paced both plays
    // half as fast there (the divisor doubles). When the half plays more
    // than half as fast, USB or the computer, not the clock, set the pace at
    // the full rate: the check goes down by halves until a rate is carried,
    // then up again to the rate aimed at or, when USB held that back, to
    // what USB carried.
    struct pair {
        int rate = 0, half = 0;
        timing full, low;
    } best;  // the last rate found carried
    double least = full.mid, most = full.mid;  // what came back before a rate was found carried
    int halvings = 0, odd = 0;
    for (int step = 0;; ++step) {
        if (step == most_steps) {
            if (best.rate) break;
            return refuse(said("its bit-bang clock could not be timed: no rate and its half gave "
                               "timings that agree in %d tries",
                               most_steps));
        }
        const int half = rate / 2;
        timing low;
        if (!time_at(half, full.mid / 2, low)) return false;
        // 1 when the clock paced both.
        const double ratio = low.mid * rate / (full.mid * half);
        if (!best.rate) {
            least = std::min(least, low.mid);
            most = std::max(most, low.mid);
        }
        if (std::fabs(ratio - 1) <= agree) {
            best = {rate, half, full, low};
            if (std::fabs(full.mid - want) <= near_aim * want) break;
        } else if (ratio > 1) {
            if (!held || rate <= held) {
                held = rate;
                carried = full.mid;
            }
            if (!best.rate) {
                ++halvings;
                if (half / 2 < ftdi_slowest_rate)
                    return refuse(said("its samples came back at %.0f to %.0f bytes/s at every rate "
                                       "set, down to %d times slower than the first, and never "
                                       "half as fast at half the rate: its bit-bang clock does "
                                       "not follow the rate set, or USB or this computer carries "
                                       "no more than that",
                                       least, most, 1 << halvings));
                // The half's timing is the next rate's.
                rate = half;
                full = low;
                ++clock_.settings;
                continue;
            }
        } else {
            // Less than half as fast at half the rate: timed again, twice at most.
            if (++odd > 2)
                return refuse(said("at half the rate its bit-bang clock played about %.0f bytes/s, "
                                   "less than half the %.0f it played at the rate set: it does "
                                   "not follow the rate set",
                                   low.mid, full.mid));
            if (!time_at(rate, full.mid, full)) return false;
            continue;
        }
        // A rate carried is known: on to the rate aimed at, or, when USB held
        // a faster one back, to what USB carried there.
        const double per = best.full.mid / best.rate;  // bytes/s per unit of rate
        // Too fast: down to the aim. Too slow: up to the aim, or, below a
        // rate USB held back, to what USB carried there, when that is worth
        // a try.
        const bool fast = best.full.mid > (1 + near_aim) * want;
        const double aim = fast || !held ? want : std::min(want, headroom * carried);
        const int next = even(aim / per);
        const double gain = per * next / best.full.mid;
        if (held && next >= held) break;
        if (!fast && gain < (held ? worth : 1 + near_aim)) break;
        rate = next;
        ++clock_.settings;
        if (!time_at(rate, aim, full)) return false;
    }

    if (setting != best.rate && !usb_->set_baudrate(best.rate))
        return failed("setting the bit-bang rate");
    clock_.rate = best.rate;
    clock_.measured = best.full.mid;
    // Either timing bounds the clock at the rate: the full one when the
    // clock paced it, the half one (scaled, the divisor being linear) when
    // USB held the full one back by less than the pair can tell.
    clock_.upper = std::max(best.full.upper, best.low.upper * best.rate / best.half);
    clock_.carried = held > best.rate ? carried : 0;
    if (clock_.carried > 0 && best.full.mid < (1 - near_aim) * want) {
        clock_.how = said("its samples came back at only about %.0f bytes/s where its clock plays "
                          "about %.0f (USB or this computer held them back); its bit-bang clock "
                          "follows the rate set and runs at about %.0f bytes/s instead of the %.0f "
                          "aimed at, so reads and writes take longer",
                          carried, best.full.mid / best.rate * held, best.full.mid, want);
        if (err_) {
            std::fprintf(err_, "pagerid: %s: %s\n", who.c_str(), clock_.how.c_str());
            std::fflush(err_);
        }
    } else if (std::fabs(best.full.mid - want) > near_aim * want) {
        clock_.how = said("its bit-bang clock follows the rate set and runs at about %.0f bytes/s "
                          "(aimed at %.0f)",
                          best.full.mid, want);
    } else {
        clock_.how = said("its bit-bang clock follows the rate set and runs at about %.0f bytes/s",
                          best.full.mid);
    }
    return true;
}

bool ftdi_port::start(std::string& error) {
    if (!configure(error)) return false;
    up_ = true;
    return true;
}

void ftdi_port::operation_starts() {
    if (up_) return;
    if (!closed_) usb_->close();
    closed_ = true;
    std::string found;
    if (usb_->open(model_.vendor, model_.product, serial_, found) != ftdi_open_status::ok) return;
    closed_ = false;
    std::string why;
    if (!configure(why)) {
        why_lost_ = why;
        return;
    }
    up_ = true;
    if (err_) {
        std::fprintf(err_, "pagerid: %s is back\n", description().c_str());
        std::fflush(err_);
    }
}

std::uint8_t ftdi_port::read(int reg) {
    switch (reg) {
    case 0:
        return data_;
    case 2:
        return control_;
    case 1: {
        need_up();
        // The state as it is, a few bytes long: its middle sample.
        const std::vector<std::uint8_t> bytes(sampled_bytes, pins_);
        std::vector<std::uint8_t> samples;
        bool met = false;
        stream(bytes, samples, {}, 0, 0, met);
        return ftdi_status_for(samples[sampled_bytes / 2]);
    }
    default:
        return 0xFF;
    }
}

void ftdi_port::write(int reg, std::uint8_t v) {
    if (reg == 2) control_ = v;
    if (reg != 0) return;
    need_up();
    data_ = v;
    const std::uint8_t pins = ftdi_pins_for(v);
    if (pins == pins_) return;
    // Back once it has played: the state is on the pins, and holds there
    // for as long as the host leaves it.
    const std::vector<std::uint8_t> bytes(min_state_bytes(), pins);
    std::vector<std::uint8_t> samples;
    bool met = false;
    stream(bytes, samples, {}, 0, 0, met);
    pins_ = pins;
}

void ftdi_port::play(line_batch& b) {
    need_up();
    std::vector<std::uint8_t> out;
    std::vector<std::size_t> at;
    std::vector<std::pair<std::size_t, std::uint32_t>> marks;
    const std::size_t min_bytes = min_state_bytes();
    std::uint8_t cur = pins_, data = data_;
    std::size_t state_start = 0;  // the current state's first byte (0: from before)
    std::uint64_t credit = 0;     // bytes of it that no hold has counted yet
    for (const line_batch::step& st : b.steps) {
        switch (st.k) {
        case line_batch::kind::out: {
            data = st.v;
            const std::uint8_t p = ftdi_pins_for(st.v);
            if (p == cur) break;
            cur = p;
            state_start = out.size();
            out.insert(out.end(), min_bytes, p);
            credit = min_bytes;
            break;
        }
        case line_batch::kind::hold: {
            const std::uint64_t need = bytes_for(st.n);
            if (need > credit) out.insert(out.end(), std::size_t(need - credit), cur);
            credit = 0;
            break;
        }
        case line_batch::kind::sample:
            // From the middle of the state held so far: right whether a
            // sample shows the pins before or after its own byte.
            if (out.size() - state_start < sampled_bytes)
                out.insert(out.end(), sampled_bytes - (out.size() - state_start), cur);
            at.push_back(state_start + (out.size() - state_start) / 2);
            break;
        case line_batch::kind::mark:
            marks.emplace_back(out.size(), st.n);
            break;
        }
    }
    data_ = data;
    std::size_t next_mark = 0;
    auto progress = [&](std::size_t got) {
        while (next_mark < marks.size() && marks[next_mark].first <= got) {
            if (b.on_mark) b.on_mark(marks[next_mark].second);
            ++next_mark;
        }
    };
    std::vector<std::uint8_t> samples;
    bool met = false;
    pins_ = cur;
    stream(out, samples, progress, b.until_mask, b.until_limit_us, met);
    progress(samples.size());
    b.until_met = met;
    b.statuses.clear();
    for (std::size_t i : at) b.statuses.push_back(ftdi_status_for(samples[i]));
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
