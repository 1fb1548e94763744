// The writer's table of USB calls on libftdi1. Writes are libusb
// asynchronous transfers, several in flight at once, so a line change never
// waits for the bus; flush waits for the ones it needs.
#include <ftdi.h>
#include <libusb.h>
#include <sys/time.h>

#include <cstring>
#include <deque>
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

    bool set_bitmode(std::uint8_t outputs, bool bitbang) override {
        return check(ftdi_set_bitmode(ctx_, outputs, bitbang ? BITMODE_BITBANG : BITMODE_RESET));
    }

    bool set_baudrate(int rate) override { return check(ftdi_set_baudrate(ctx_, rate)); }

    bool write(const std::uint8_t* data, std::size_t n) override {
        if (!open_) return no_device();
        if (!reap()) return false;
        pending p;
        p.buf.assign(data, data + n);
        p.tc = ftdi_write_data_submit(ctx_, p.buf.data(), static_cast<int>(n));
        if (!p.tc) {
            error_ = "submitting a USB transfer failed";
            return false;
        }
        written_ += n;
        p.end = written_;
        // The vector's storage stays put when the entry is moved.
        pending_.push_back(std::move(p));
        return true;
    }

    bool flush(std::uint64_t bytes) override {
        if (!open_) return no_device();
        while (!pending_.empty() && pending_.front().end - pending_.front().buf.size() < bytes)
            if (!finish_front()) return false;
        return true;
    }

    bool read_pins(std::uint8_t& pins) override {
        unsigned char p = 0;
        if (!check(ftdi_read_pins(ctx_, &p))) return false;
        pins = p;
        return true;
    }

    bool purge() override { return check(ftdi_tcioflush(ctx_)); }

    void close() override {
        if (!open_) return;
        while (!pending_.empty())
            if (!finish_front()) break;
        for (auto& p : pending_) {
            timeval tv{0, 100000};
            ftdi_transfer_data_cancel(p.tc, &tv);
        }
        pending_.clear();
        ftdi_usb_close(ctx_);
        open_ = false;
        written_ = 0;
    }

    std::string error_string() const override { return error_; }

private:
    struct pending {
        std::vector<std::uint8_t> buf;
        ftdi_transfer_control* tc = nullptr;
        std::uint64_t end = 0;
    };

    ftdi_open_status fail_open(const char* why) {
        error_ = why ? why : "unknown error";
        return ftdi_open_status::failed;
    }
    bool no_device() {
        error_ = "the adapter is not open";
        return false;
    }
    bool check(int r) {
        if (!open_) return no_device();
        if (r >= 0) return true;
        error_ = ftdi_get_error_string(ctx_);
        return false;
    }
    bool finish_front() {
        pending p = std::move(pending_.front());
        pending_.pop_front();
        const int r = ftdi_transfer_data_done(p.tc);
        if (r < 0 || static_cast<std::size_t>(r) != p.buf.size()) {
            error_ = "a USB transfer to the adapter failed";
            return false;
        }
        return true;
    }
    // Finishes the transfers that are done without waiting for the others.
    bool reap() {
        timeval zero{0, 0};
        libusb_handle_events_timeout_completed(ctx_->usb_ctx, &zero, nullptr);
        while (!pending_.empty() && pending_.front().tc->completed)
            if (!finish_front()) return false;
        return true;
    }

    ftdi_context* ctx_;
    bool open_ = false;
    std::uint64_t written_ = 0;
    std::deque<pending> pending_;
    std::string error_;
};

}  // namespace

std::unique_ptr<ftdi_usb> make_libftdi_usb() { return std::make_unique<libftdi_usb>(); }

}  // namespace pagerid
