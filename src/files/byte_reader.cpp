#include "files/byte_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pagerid {

namespace {

// Small windows keep a search for two bytes from scanning a whole chunk for
// one of them when the other comes soon.
constexpr std::size_t window = 4096;

const unsigned char* find_first_of(const unsigned char* p, const unsigned char* end, std::string_view stops) {
    if (stops.size() == 1)
        return static_cast<const unsigned char*>(
            std::memchr(p, static_cast<unsigned char>(stops[0]), static_cast<std::size_t>(end - p)));
    while (p < end) {
        const unsigned char* w_end = end - p > static_cast<std::ptrdiff_t>(window) ? p + window : end;
        const unsigned char* best = nullptr;
        for (char s : stops) {
            const auto* limit = best ? best : w_end;
            const auto* hit = static_cast<const unsigned char*>(
                std::memchr(p, static_cast<unsigned char>(s), static_cast<std::size_t>(limit - p)));
            if (hit) best = hit;
        }
        if (best) return best;
        p = w_end;
    }
    return nullptr;
}

}  // namespace

byte_reader::byte_reader(int fd, std::size_t chunk)
    : fd_(fd), size_(std::max<std::size_t>(chunk, 1)), buf_(std::make_unique_for_overwrite<unsigned char[]>(size_)) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    seekable_ = at >= 0;
    if (seekable_) file_pos_ = static_cast<std::uint64_t>(at);
}

bool byte_reader::fill(bool may_pass_holes) {
    if (at_end_) return false;
    pos_ = len_ = 0;
    if (stop_ && stop_()) {
        stopped_ = at_end_ = true;
        return false;
    }
    if (may_pass_holes && seekable_ && holes_known_) {
        const off_t data = ::lseek(fd_, static_cast<off_t>(file_pos_), SEEK_DATA);
        if (data >= 0) {
            file_pos_ = static_cast<std::uint64_t>(data);
        } else if (errno == ENXIO) {
            // Nothing but a hole up to the end: passed, all of it.
            const off_t end = ::lseek(fd_, 0, SEEK_END);
            if (end >= 0 && static_cast<std::uint64_t>(end) > file_pos_) file_pos_ = static_cast<std::uint64_t>(end);
            at_end_ = true;
            return false;
        } else {
            holes_known_ = false;
            ::lseek(fd_, static_cast<off_t>(file_pos_), SEEK_SET);
        }
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.get(), size_);
        if (n > 0) {
            len_ = static_cast<std::size_t>(n);
            file_pos_ += len_;
            bytes_read_ += len_;
            return true;
        }
        if (n == 0) {
            at_end_ = true;
            return false;
        }
        if (errno != EINTR) {
            error_ = errno;
            at_end_ = true;
            return false;
        }
        if (stop_ && stop_()) {
            stopped_ = at_end_ = true;
            return false;
        }
    }
}

int byte_reader::next() {
    if (pos_ == len_ && !fill(false)) return -1;
    return buf_[pos_++];
}

int byte_reader::peek() {
    if (pos_ == len_ && !fill(false)) return -1;
    return buf_[pos_];
}

int byte_reader::skip_to(std::string_view stops) {
    const bool zero_stops = stops.find('\0') != std::string_view::npos;
    for (;;) {
        if (pos_ < len_) {
            const unsigned char* base = buf_.get();
            const unsigned char* hit = find_first_of(base + pos_, base + len_, stops);
            if (hit) {
                pos_ = static_cast<std::size_t>(hit - base);
                return *hit;
            }
            pos_ = len_;
        }
        if (!fill(!zero_stops)) return -1;
    }
}

}  // namespace pagerid
