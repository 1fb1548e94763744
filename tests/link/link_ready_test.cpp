// The ready wait after each written word is bounded in elapsed time on the
// clock, not in phases: a status read that itself takes time (on a USB
// writer every pin read is a transfer) must not stretch a never-ready
// chip's wait beyond the limit.
#include <gtest/gtest.h>

#include "link/link.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

// The simulated writer behind a port whose status read costs read_us.
class slow_status : public parallel_port {
public:
    slow_status(parallel_port& inner, virtual_clock& clk, std::uint32_t read_us)
        : inner_(inner), clk_(clk), read_us_(read_us) {}
    std::uint8_t read(int reg) override {
        if (reg == 1) clk_.advance_us(read_us_);
        return inner_.read(reg);
    }
    void write(int reg, std::uint8_t v) override { inner_.write(reg, v); }

private:
    parallel_port& inner_;
    virtual_clock& clk_;
    std::uint32_t read_us_;
};

}  // namespace

TEST(LinkReady, ANeverReadyChipWaitsTheLimitPerWordWhateverAStatusReadCosts) {
    struct row {
        std::uint32_t phase_us, read_us;
    };
    // Before the limit was elapsed time, the 10 us link with 1 ms reads
    // waited 2,000 reads a word: 2 s instead of 20 ms.
    for (const row rw : {row{10, 1000}, row{976, 1000}, row{10, 0}, row{976, 0}}) {
        test::rig r;
        eeprom_options never;
        never.twp_us = 4000000000u;
        eeprom_93c46 chip(r.clk, never);
        sim_writer writer(&chip);
        slow_status port(writer, r.clk, rw.read_us);
        r.plug_writer(port);
        writer_port w = r.s.writer();
        w.pace = wire_pace{rw.phase_us, 50 * rw.phase_us, rw.phase_us != 976};
        word_array img{};
        img.fill(0x1234);
        const std::uint64_t t0 = r.clk.now_us();
        eepwr(w, img);
        const std::uint64_t took = r.clk.now_us() - t0;
        const std::uint64_t stream = 3432ull * rw.phase_us;
        // 64 waits (words 1..63 and the disable), each ending at the first
        // read at or after the limit.
        EXPECT_GE(took, 64ull * ready_limit_us + stream) << rw.phase_us << "/" << rw.read_us;
        EXPECT_LE(took, 64ull * (ready_limit_us + rw.phase_us + 2 * rw.read_us) + stream)
            << rw.phase_us << "/" << rw.read_us;
    }
}
