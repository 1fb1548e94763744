/*
 * Checks a port wrapper that writes one text line per access, from both sides: the text that lands
 * in a stdio stream and the accesses that reach the port object beneath. A recording fake takes
 * the place of that port, and a virtual clock moved by the tests makes the time at the head of
 * each line exact. Every test sets up fake, clock and stream before the tracer that refers to
 * them, then compares the text, the recorded calls or the failure state. The later tests cover a
 * stream that refuses writes and a long trace that is written whole.
 */
#include "ports/trace_io.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pagerid {
namespace {

// Records what reaches it, word accesses as words.
struct recording_io : port_io {
    std::vector<std::string> calls;
    std::uint8_t inb(std::uint16_t p) override {
        calls.push_back("inb " + std::to_string(p));
        // Answering with the low byte of the port number makes the traced value predictable: 0x3BD
        // gives 0xBD and 0x379 gives 0x79.
        return static_cast<std::uint8_t>(p & 0xFF);
    }
    void outb(std::uint16_t p, std::uint8_t v) override {
        calls.push_back("outb " + std::to_string(p) + " " + std::to_string(v));
    }
    std::uint16_t inw(std::uint16_t p) override {
        calls.push_back("inw " + std::to_string(p));
        // Needs both bytes, so a word read that was narrowed on its way back would not compare
        // equal.
        return 0xBEEF;
    }
    void outw(std::uint16_t p, std::uint16_t v) override {
        calls.push_back("outw " + std::to_string(p) + " " + std::to_string(v));
    }
};

// Reads the whole stream from its start, which needs a stream open for reading as well as writing,
// as tmpfile gives.
std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // c is an int so that EOF stays distinct from a 0xFF byte.
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
}

// One access, the line it must leave (without its newline) and the call the fake must have
// recorded, with numbers in decimal.
struct trace_case {
    const char* name;
    std::function<void(port_io&)> access;
    const char* line;
    const char* forwarded;
};

class TraceLine : public ::testing::TestWithParam<trace_case> {};

TEST_P(TraceLine, OneExactLineAndTheAccessForwardedAsIs) {
    recording_io inner;
    virtual_clock clk;
    clk.advance_us(1952);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        // The tracer is gone before the stream is read, yet the stream must still be open: the
        // test reads it and closes it itself.
        trace_io t(inner, clk, f);
        GetParam().access(t);
    }
    EXPECT_EQ(contents(f), std::string(GetParam().line) + "\n");
    // Stops here on any other count, because the next line indexes the first call.
    ASSERT_EQ(inner.calls.size(), 1u);
    EXPECT_EQ(inner.calls[0], GetParam().forwarded);
    std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    accesses, TraceLine,
    ::testing::Values(
        trace_case{"out", [](port_io& io) { io.outb(0x378, 0xF1); }, "1952 out 0x378 0xF1",
                   "outb 888 241"},
        trace_case{"out_small", [](port_io& io) { io.outb(0x21, 0x08); }, "1952 out 0x21 0x08",
                   "outb 33 8"},
        trace_case{"in", [](port_io& io) { EXPECT_EQ(io.inb(0x3BD), 0xBD); },
                   "1952 in 0x3BD 0xBD", "inb 957"},
        trace_case{"outw", [](port_io& io) { io.outw(0x378, 0x0055); }, "1952 outw 0x378 0x0055",
                   "outw 888 85"},
        trace_case{"inw", [](port_io& io) { EXPECT_EQ(io.inw(0x278), 0xBEEF); },
                   "1952 inw 0x278 0xBEEF", "inw 632"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Trace, EachLineCarriesTheTimeOfItsAccess) {
    recording_io inner;
    virtual_clock clk;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    trace_io t(inner, clk, f);
    t.outb(0x378, 0xF1);
    clk.wait_us(976);
    t.inb(0x379);
    // Two milliseconds are 2000 us on top of 976, hence 2976 on the third line.
    clk.delay_ms(2);
    t.outb(0x378, 0xF3);
    EXPECT_EQ(contents(f),
              "0 out 0x378 0xF1\n"
              "976 in 0x379 0x79\n"
              "2976 out 0x378 0xF3\n");
    std::fclose(f);
}

}  // namespace
}  // namespace pagerid

namespace pagerid {
namespace {

// /dev/full takes the open and refuses every write: a trace there must not
// pass for a written one.
TEST(Trace, ATraceThatCannotBeWrittenIsToldAndTheAccessesGoOn) {
    struct row {
        const char* what;
        int accesses;  // a few stay in the stream's buffer until the flush
    };
    // A line here is 17 bytes with its newline, so the rows write 51 and 85000 bytes.
    const row rows[] = {{"short", 3}, {"longer than the buffer", 5000}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::FILE* f = std::fopen("/dev/full", "w");
        ASSERT_NE(f, nullptr);
        recording_io inner;
        virtual_clock clk;
        trace_io t(inner, clk, f);
        for (int i = 0; i < r.accesses; ++i) t.outb(0x378, 0xF1);
        // In the short row nothing has been sent to the device yet, so the refusal can only
        // surface in this flush.
        EXPECT_FALSE(t.flush());
        EXPECT_TRUE(t.failed());
        EXPECT_EQ(t.error(), std::strerror(ENOSPC));
        EXPECT_EQ(inner.calls.size(), static_cast<std::size_t>(r.accesses)) << "every access reached the port";
        std::fclose(f);
    }
}

TEST(Trace, ATraceWrittenWholeFlushesWithoutFailure) {
    recording_io inner;
    virtual_clock clk;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    trace_io t(inner, clk, f);
    for (int i = 0; i < 5000; ++i) t.inb(0x379);
    EXPECT_TRUE(t.flush());
    EXPECT_FALSE(t.failed());
    EXPECT_EQ(t.error(), "");
    const std::string all = contents(f);
    // One newline per access, so a lost or doubled line changes the count.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5000);
    std::fclose(f);
}

}  // namespace
}  // namespace pagerid
