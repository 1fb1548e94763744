// The power-down at the end of every run against the emulated /dev/parport0,
// the unchanged program as a child: a step that the port refuses, on the
// first try and again, leaves every other step done, is said with the line
// that may still be high, and ends the run with 1 — for the form and each
// command word.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "devices/ppdev_bench.hpp"
#include "devices/session.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
using test::ppdev_bench;

namespace {

struct face {
    const char* name;
    std::vector<std::string> args;
};

const face faces[] = {
    {"form", {"--video=headless", "--keys=ESC Y"}},
    {"read", {"read"}},
    {"write", {"write", "--image=image.bin", "--no-backup"}},
    {"verify", {"verify", "--image=image.bin"}},
    {"probe", {"probe"}},
};

// The power-down's lines in its order, and the words a run says of each.
struct step {
    std::uint8_t mask;
    const char* name;
};
constexpr step steps[] = {{0x02, "CS (D1)"},  {0x04, "SK (D2)"},  {0x10, "power D4"},
                          {0x20, "power D5"}, {0x40, "power D6"}, {0x80, "DI (D7)"}};

struct access {
    bool out;
    unsigned value;
};

// The data register's accesses in a trace, in order.
std::vector<access> data_accesses(const std::string& trace) {
    std::vector<access> out;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) {
        unsigned long long t = 0;
        char op[8] = {};
        unsigned port = 0, v = 0;
        if (std::sscanf(l.c_str(), "%llu %7s 0x%X 0x%X", &t, op, &port, &v) == 4 && port == 0x378 &&
            (std::string(op) == "out" || std::string(op) == "in"))
            out.push_back({std::string(op) == "out", v});
    }
    return out;
}

std::vector<std::uint8_t> image_bytes(const eeprom_93c46::image& w) {
    test::pager_words_t t{};
    for (std::size_t k = 0; k < 64; ++k) t[k] = w[k];
    return test::pager_bytes(t);
}

struct run_of {
    explicit run_of(const face& f) {
        args = f.args;
        args.insert(args.end(), {"--writer=ppdev:/dev/parport0", "--link=fast", "--trace=t.txt"});
    }
    std::vector<std::string> args;
};

class PowerDown : public ::testing::TestWithParam<face> {};

}  // namespace

TEST_P(PowerDown, AStepRefusedTwiceLeavesEveryOtherDoneAndEndsWithOne) {
    const face& f = GetParam();
    const run_of how(f);
    // A clean run: how many data writes it makes, and the register as the
    // power-down finds it.
    int writes = 0;
    unsigned start = 0;
    {
        ppdev_bench b(test::configured_pager());
        test::write_file(b.dir.path() / "image.bin", image_bytes(test::configured_pager()));
        const auto r = b.run(how.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        writes = b.dev.calls(PPWDATA);
        const auto acc = data_accesses(b.file("t.txt"));
        int outs = 0;
        std::size_t i = acc.size();
        while (i > 0 && outs < 6) outs += acc[--i].out;
        ASSERT_GT(i, 0u);
        start = acc[i - 1].value;  // read by the power-down's first step
    }
    for (const step& s : steps) {
        SCOPED_TRACE(std::string(f.name) + ", " + s.name);
        ppdev_bench b(test::configured_pager());
        test::write_file(b.dir.path() / "image.bin", image_bytes(test::configured_pager()));
        const int k = int(&s - steps);
        b.dev.add_fault({PPWDATA, writes - 5 + k, EIO});  // its step
        b.dev.add_fault({PPWDATA, writes + 1, EIO});      // and its second try
        const auto r = b.run(how.args);
        EXPECT_EQ(b.dev.faults_fired(), 2);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("the writer may still be powered: " + std::string(s.name) + " may still be high"),
                  std::string::npos)
            << r.err;
        // Every step tried, the refused one twice.
        const auto acc = data_accesses(b.file("t.txt"));
        int outs = 0;
        for (std::size_t i = acc.size(); i > 0 && outs < 7; --i) outs += acc[i - 1].out;
        EXPECT_EQ(outs, 7);
        std::lock_guard<std::mutex> g(b.dev.lock());
        EXPECT_EQ(unsigned(b.writer.read(0)), 0x01u | (start & s.mask)) << "only the refused line is left as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFace, PowerDown, ::testing::ValuesIn(faces),
                         [](const ::testing::TestParamInfo<face>& i) { return std::string(i.param.name); });
