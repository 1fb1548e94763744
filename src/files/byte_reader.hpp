// Reads a file byte by byte through a large buffer, with a fast way past
// bytes nobody looks at: a start-up file with one endless line then costs
// what its first bytes cost.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace pagerid {

class byte_reader {
public:
    static constexpr std::size_t default_chunk = 64 * 1024;

    // Reads fd (not owned) from its current offset, chunk bytes at a time;
    // the offset moves on as the reader takes chunks.
    explicit byte_reader(int fd, std::size_t chunk = default_chunk);

    // Asked before every read from the file; true ends the reading as the
    // end of the file would (stopped() tells the two apart).
    void stop_when(std::function<bool()> should_stop) { stop_ = std::move(should_stop); }

    // The next byte 0..255, or -1 at the end, after a read error or once
    // stopped. The end is final: later calls give -1 without reading.
    int next();
    // The byte next() would give, left in place.
    int peek();

    // Passes over every byte that is not one of stops and returns the first
    // that is, left in place for next(); -1 when none comes before the end,
    // everything up to it passed. Where 0 is not among stops, the holes of a
    // sparse file (only zero bytes) are passed without being read.
    int skip_to(std::string_view stops);

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }  // the errno of the failed read
    bool stopped() const { return stopped_; }

    // Where the next byte lies in the file.
    std::uint64_t position() const { return file_pos_ - (len_ - pos_); }
    // Bytes the file actually gave (a passed hole does not count).
    std::uint64_t bytes_read() const { return bytes_read_; }

private:
    bool fill(bool may_pass_holes);

    int fd_;
    // Only what a read filled is ever looked at: the buffer is not cleared.
    std::size_t size_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t pos_ = 0, len_ = 0;
    std::uint64_t file_pos_ = 0;  // the file offset just past the buffer
    std::uint64_t bytes_read_ = 0;
    bool seekable_ = false;
    bool holes_known_ = true;  // SEEK_DATA answers here
    bool at_end_ = false, stopped_ = false;
    int error_ = 0;
    std::function<bool()> stop_;
};

}  // namespace pagerid
