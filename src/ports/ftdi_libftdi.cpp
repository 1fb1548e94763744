// The writer's table of USB calls on libftdi1 for opening and the vendor
// requests, and on libusb's asynchronous transfers for the pin stream: the
// program's own bulk OUT transfers, each at most one chunk and queued in
// order, and bulk IN transfers kept waiting on the bus so that samples come
// back as soon as the adapter sends them. An IN transfer ends with a short
// packet or when full: each is one packet, or several while more samples
// are sure to come than the transfers ahead of it take, so that a long
// stream costs the host fewer transfers and no transfer waits for samples
// that are not coming.
#include <ftdi.h>
#include <libusb.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "ports/ftdi_port.hpp"

namespace pagerid {

namespace {

// A stalled adapter gives up after this instead of hanging the run.
constexpr int usb_timeout_ms = 1000;

class libftdi_usb : public ftdi_usb {
public:
    libftdi_usb() : ctx_(ftdi_new()) {}
    ~libftdi_usb() override {
        close();
        if (ctx_) ftdi_free(ctx_);
    }
    libftdi_usb(const libftdi_usb&) = delete;
    libftdi_usb& operator=(const libftdi_usb&) = delete;

    ftdi_open_status open(std::uint16_t vendor, std::uint16_t product, const std::string& serial,
                          std::string& found_serial) override {
        if (!ctx_) {
            // libusb could not start: no USB to look on.
            error_ = "libusb could not start";
            return ftdi_open_status::not_found;
        }
        close();
        ftdi_device_list* list = nullptr;
        const int n = ftdi_usb_find_all(ctx_, &list, vendor, product);
        if (n < 0) return fail_open(ftdi_get_error_string(ctx_));
        ftdi_open_status result = ftdi_open_status::not_found;
        error_ = "device not found";
        for (ftdi_device_list* d = list; d; d = d->next) {
            // libftdi reports a refused open without libusb's reason, so ask
            // libusb first: that is where "permission denied" shows.
            libusb_device_handle* h = nullptr;
            const int r = libusb_open(d->dev, &h);
            if (r == LIBUSB_ERROR_ACCESS) {
                result = ftdi_open_status::no_permission;
                error_ = libusb_strerror(static_cast<libusb_error>(r));
                continue;
            }
            if (r < 0) {
                if (result == ftdi_open_status::not_found) result = ftdi_open_status::failed;
                error_ = libusb_strerror(static_cast<libusb_error>(r));
                continue;
            }
            std::string sn;
            libusb_device_descriptor desc{};
            unsigned char buf[128] = {};
            if (libusb_get_device_descriptor(d->dev, &desc) == 0 && desc.iSerialNumber &&
                libusb_get_string_descriptor_ascii(h, desc.iSerialNumber, buf, sizeof buf - 1) > 0)
                sn = reinterpret_cast<const char*>(buf);
            libusb_close(h);
            if (!serial.empty() && sn != serial) continue;

            const int o = ftdi_usb_open_dev(ctx_, d->dev);
            if (o == 0) {
                ftdi_list_free(&list);
                ctx_->usb_read_timeout = usb_timeout_ms;
                ctx_->usb_write_timeout = usb_timeout_ms;
                open_ = true;
                found_serial = sn;
                return ftdi_open_status::ok;
            }
            error_ = ftdi_get_error_string(ctx_);
            // -8: the kernel driver could not be detached for want of rights;
            // -5, -3: it (or another program) keeps the interface.
            result = o == -8 || o == -4 ? ftdi_open_status::no_permission
                     : o == -5 || o == -3 ? ftdi_open_status::busy
                                          : ftdi_open_status::failed;
        }
        ftdi_list_free(&list);
        return result;
    }

    bool set_bitmode(std::uint8_t outputs, std::uint8_t mode) override {
        return check(ftdi_set_bitmode(ctx_, outputs, mode));
    }

    bool set_baudrate(int rate) override { return check(ftdi_set_baudrate(ctx_, rate)); }

    bool set_latency_timer(std::uint8_t ms) override {
        return check(ftdi_set_latency_timer(ctx_, ms));
    }

    bool purge() override {
        if (!check(ftdi_tcioflush(ctx_))) return false;
        expected_ = 0;
        return true;
    }

    bool submit(const std::uint8_t* data, std::size_t n) override {
        if (!open_) return no_device();
        if (!start_reading()) return false;
        reap_outs();
        if (!error_.empty() && failed_) return false;
        auto o = std::make_unique<out_transfer>();
        o->owner = this;
        o->buf.assign(data, data + n);
        o->t = libusb_alloc_transfer(0);
        if (!o->t) return fail("allocating a USB transfer");
        libusb_fill_bulk_transfer(o->t, ctx_->usb_dev, static_cast<unsigned char>(ctx_->in_ep),
                                  o->buf.data(), static_cast<int>(n), &out_done, o.get(),
                                  usb_timeout_ms);
        // in_ep names the endpoint libftdi writes to (0x02), out_ep the one
        // it reads from (0x81): libftdi's own naming.
        const int r = libusb_submit_transfer(o->t);
        if (r < 0) {
            libusb_free_transfer(o->t);
            return fail_usb("submitting a USB transfer", r);
        }
        outs_.push_back(std::move(o));
        expected_ += n;
        return true;
    }

    std::size_t in_flight() const override {
        std::size_t k = 0;
        for (const auto& o : outs_)
            if (!o->done) ++k;
        return k;
    }

    bool receive(std::vector<std::uint8_t>& samples, std::uint32_t wait_us) override {
        if (!open_) return no_device();
        if (!start_reading()) return false;
        timeval tv{0, static_cast<suseconds_t>(wait_us)};
        if (arrived_.empty()) libusb_handle_events_timeout_completed(ctx_->usb_ctx, &tv, nullptr);
        else {
            timeval zero{0, 0};
            libusb_handle_events_timeout_completed(ctx_->usb_ctx, &zero, nullptr);
        }
        reap_outs();
        samples.insert(samples.end(), arrived_.begin(), arrived_.end());
        arrived_.clear();
        return !failed_;
    }

    void close() override {
        if (!open_) return;
        closing_ = true;  // no IN transfer is submitted again from here
        for (auto& o : outs_)
            if (!o->done) libusb_cancel_transfer(o->t);
        for (auto& i : ins_)
            if (i->pending) libusb_cancel_transfer(i->t);
        // Every callback has run before the transfers are freed.
        for (int k = 0; k < 100 && busy(); ++k) {
            timeval tv{0, 10000};
            libusb_handle_events_timeout_completed(ctx_->usb_ctx, &tv, nullptr);
        }
        const bool stuck = busy();
        for (auto& o : outs_)
            if (o->done || !stuck) libusb_free_transfer(o->t);
        for (auto& i : ins_)
            if (!i->pending || !stuck) libusb_free_transfer(i->t);
        outs_.clear();
        ins_.clear();
        arrived_.clear();
        expected_ = pending_room_ = 0;
        reading_ = false;
        failed_ = false;
        closing_ = false;
        ftdi_usb_close(ctx_);
        open_ = false;
    }

    std::string error_string() const override { return error_; }

private:
    struct out_transfer {
        libftdi_usb* owner = nullptr;
        std::vector<std::uint8_t> buf;
        libusb_transfer* t = nullptr;
        bool done = false;
    };
    struct in_transfer {
        libftdi_usb* owner = nullptr;
        std::vector<std::uint8_t> buf;
        libusb_transfer* t = nullptr;
        bool pending = false;
        std::size_t room = 0;  // samples it takes as submitted
    };

    static void LIBUSB_CALL out_done(libusb_transfer* t) {
        auto* o = static_cast<out_transfer*>(t->user_data);
        o->done = true;
        if (t->status != LIBUSB_TRANSFER_COMPLETED || t->actual_length != t->length)
            o->owner->transfer_failed("a USB transfer to the adapter", t->status);
    }

    static void LIBUSB_CALL in_done(libusb_transfer* t) {
        auto* i = static_cast<in_transfer*>(t->user_data);
        libftdi_usb* self = i->owner;
        i->pending = false;
        self->pending_room_ -= std::min(self->pending_room_, i->room);
        i->room = 0;
        if (t->status != LIBUSB_TRANSFER_COMPLETED) {
            if (t->status != LIBUSB_TRANSFER_CANCELLED)
                self->transfer_failed("a USB transfer from the adapter", t->status);
            return;
        }
        // Every packet starts with the two modem-status bytes.
        const std::size_t packet = self->packet_, before = self->arrived_.size();
        for (std::size_t k = 0; k < std::size_t(t->actual_length); k += packet) {
            const std::size_t end = std::min<std::size_t>(k + packet, std::size_t(t->actual_length));
            if (end > k + 2) self->arrived_.insert(self->arrived_.end(), i->buf.begin() + long(k + 2),
                                                   i->buf.begin() + long(end));
        }
        self->expected_ -= std::min(self->expected_, self->arrived_.size() - before);
        if (self->failed_ || !self->open_ || self->closing_) return;
        if (self->submit_in(*i) < 0)
            self->transfer_failed("a USB transfer from the adapter", LIBUSB_TRANSFER_ERROR);
    }

    // Submits i to take as many packets as the samples still to come beyond
    // the transfers ahead of it fill, one at least; libusb's result.
    int submit_in(in_transfer& i) {
        const std::size_t data = packet_ - 2;
        std::size_t packets = 1;
        if (expected_ > pending_room_)
            packets = std::clamp<std::size_t>((expected_ - pending_room_) / data, 1, most_packets_);
        i.t->length = static_cast<int>(packets * packet_);
        const int r = libusb_submit_transfer(i.t);
        if (r < 0) return r;
        i.pending = true;
        i.room = packets * data;
        pending_room_ += i.room;
        return r;
    }

    void transfer_failed(const char* what, libusb_transfer_status st) {
        if (failed_) return;
        failed_ = true;
        error_ = std::string(what) + " failed: " +
                 (st == LIBUSB_TRANSFER_NO_DEVICE  ? "LIBUSB_ERROR_NO_DEVICE"
                  : st == LIBUSB_TRANSFER_TIMED_OUT ? "LIBUSB_ERROR_TIMEOUT"
                  : st == LIBUSB_TRANSFER_STALL     ? "LIBUSB_ERROR_PIPE"
                                                    : "LIBUSB_ERROR_IO");
    }

    // The IN transfers, once per open, several waiting, each at most 8
    // packets.
    bool start_reading() {
        if (reading_) return !failed_;
        packet_ = ctx_->max_packet_size ? ctx_->max_packet_size : 64;
        most_packets_ = 8;
        const int depth = packet_ > 64 ? 8 : 16;
        for (int k = 0; k < depth; ++k) {
            auto i = std::make_unique<in_transfer>();
            i->owner = this;
            i->buf.resize(packet_ * most_packets_);
            i->t = libusb_alloc_transfer(0);
            if (!i->t) return fail("allocating a USB transfer");
            libusb_fill_bulk_transfer(i->t, ctx_->usb_dev, static_cast<unsigned char>(ctx_->out_ep),
                                      i->buf.data(), static_cast<int>(packet_), &in_done, i.get(), 0);
            const int r = submit_in(*i);
            if (r < 0) {
                libusb_free_transfer(i->t);
                return fail_usb("submitting a USB transfer", r);
            }
            ins_.push_back(std::move(i));
        }
        reading_ = true;
        return true;
    }

    void reap_outs() {
        while (!outs_.empty() && outs_.front()->done) {
            libusb_free_transfer(outs_.front()->t);
            outs_.pop_front();
        }
    }

    bool busy() const {
        for (const auto& o : outs_)
            if (!o->done) return true;
        for (const auto& i : ins_)
            if (i->pending) return true;
        return false;
    }

    ftdi_open_status fail_open(const char* why) {
        error_ = why ? why : "unknown error";
        return ftdi_open_status::failed;
    }
    bool no_device() {
        error_ = "the adapter is not open";
        return false;
    }
    bool fail(const char* what) {
        error_ = what;
        return false;
    }
    bool fail_usb(const char* what, int r) {
        error_ = std::string(what) + ": " + libusb_strerror(static_cast<libusb_error>(r));
        return false;
    }
    bool check(int r) {
        if (!open_) return no_device();
        if (r >= 0) return true;
        error_ = ftdi_get_error_string(ctx_);
        return false;
    }

    ftdi_context* ctx_;
    bool open_ = false;
    bool reading_ = false, failed_ = false, closing_ = false;
    std::deque<std::unique_ptr<out_transfer>> outs_;
    std::vector<std::unique_ptr<in_transfer>> ins_;
    std::vector<std::uint8_t> arrived_;
    std::size_t packet_ = 64, most_packets_ = 1;
    std::size_t expected_ = 0;      // samples still to come of the bytes written
    std::size_t pending_room_ = 0;  // samples the waiting IN transfers take
    std::string error_;
};

}  // namespace

std::unique_ptr<ftdi_usb> make_libftdi_usb() { return std::make_unique<libftdi_usb>(); }

}  // namespace pagerid
