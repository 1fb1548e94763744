#include "sim/sim_options.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pagerid {
namespace {

struct good_case {
    const char* value;
    std::function<void(sim_config&)> expect;  // changes from the default
};

class SimOptionGood : public ::testing::TestWithParam<good_case> {};

TEST_P(SimOptionGood, ParsesToTheConfig) {
    sim_config want;
    GetParam().expect(want);
    sim_config got;
    got.slot = 99;  // replaced, not merged
    std::string error;
    ASSERT_TRUE(parse_sim_option(GetParam().value, got, error)) << error;
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    values, SimOptionGood,
    ::testing::Values(
        good_case{"sim", [](sim_config&) {}},
        good_case{"sim:pager.bin", [](sim_config& c) { c.file = "pager.bin"; }},
        good_case{"sim:dir/p:1.bin,port=2",
                  [](sim_config& c) {
                      c.file = "dir/p:1.bin";
                      c.slot = 2;
                  }},
        good_case{"sim,port=3,nopager",
                  [](sim_config& c) {
                      c.slot = 3;
                      c.pager = false;
                  }},
        good_case{"sim,twp=0", [](sim_config& c) { c.chip.twp_us = 0; }},
        good_case{"sim,twp=10000000", [](sim_config& c) { c.chip.twp_us = 10'000'000; }},
        good_case{"sim,wp", [](sim_config& c) { c.chip.write_protected = true; }},
        good_case{"sim,stuck=0", [](sim_config& c) { c.chip.do_stuck = false; }},
        good_case{"sim,stuck=1", [](sim_config& c) { c.chip.do_stuck = true; }},
        good_case{"sim,flip=63:15,flip=0:0", [](sim_config& c) { c.chip.flips = {{63, 15}, {0, 0}}; }},
        good_case{"sim,plain=2,plain=3", [](sim_config& c) { c.plain_slots = {2, 3}; }},
        good_case{"sim,seat=1-2.5,seat=0.000001-0.5,seat=30-",
                  [](sim_config& c) { c.seats = {{1'000'000, 2'500'000}, {1, 500'000}, {30'000'000, UINT64_MAX}}; }},
        good_case{"sim:p.bin,seated=in/there", [](sim_config& c) {
                      c.file = "p.bin";
                      c.seated_file = "in/there";
                  }},
        good_case{"sim:a.bin,port=2,twp=3000,wp,stuck=1,flip=1:2,plain=1", [](sim_config& c) {
                      c.file = "a.bin";
                      c.slot = 2;
                      c.chip.twp_us = 3000;
                      c.chip.write_protected = true;
                      c.chip.do_stuck = true;
                      c.chip.flips = {{1, 2}};
                      c.plain_slots = {1};
                  }}));

struct bad_case {
    const char* value;
    const char* says;  // part of the message
};

class SimOptionBad : public ::testing::TestWithParam<bad_case> {};

TEST_P(SimOptionBad, IsRefusedWithAMessageAndLeavesTheConfig) {
    sim_config got;
    got.file = "kept";
    std::string error;
    EXPECT_FALSE(parse_sim_option(GetParam().value, got, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << GetParam().value << ": " << error;
    EXPECT_EQ(got.file, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    values, SimOptionBad,
    ::testing::Values(bad_case{"", "not a simulated writer"}, bad_case{"simulator", "not a simulated writer"},
                      bad_case{"ppdev:/dev/parport0", "not a simulated writer"},
                      bad_case{"sim:", "no file name"}, bad_case{"sim:,port=2", "no file name"},
                      bad_case{"sim,port=0", "port takes"}, bad_case{"sim,port=4", "port takes"},
                      bad_case{"sim,port=", "port takes"}, bad_case{"sim,port=+1", "port takes"},
                      bad_case{"sim,port=1x", "port takes"}, bad_case{"sim,port", "port takes"},
                      bad_case{"sim,port=1,port=2", "given twice"},
                      bad_case{"sim,twp=-1", "twp takes"}, bad_case{"sim,twp=abc", "twp takes"},
                      bad_case{"sim,twp=10000001", "twp takes"},
                      bad_case{"sim,twp=99999999999999999999", "twp takes"},
                      bad_case{"sim,twp=1,twp=2", "given twice"},
                      bad_case{"sim,stuck=2", "stuck takes"}, bad_case{"sim,stuck", "stuck takes"},
                      bad_case{"sim,flip=64:0", "flip takes"}, bad_case{"sim,flip=0:16", "flip takes"},
                      bad_case{"sim,flip=3", "flip takes"}, bad_case{"sim,flip=:1", "flip takes"},
                      bad_case{"sim,flip=1:", "flip takes"}, bad_case{"sim,wp=1", "takes no value"},
                      bad_case{"sim,nopager=yes", "takes no value"}, bad_case{"sim,plain=0", "plain takes"},
                      bad_case{"sim,plain=9", "plain takes"}, bad_case{"sim,bogus", "unknown"},
                      bad_case{"sim,", "unknown"}, bad_case{"sim,,wp", "unknown"},
                      bad_case{"sim:a.bin,port=2,loud", "'loud'"}, bad_case{"sim,seat=2-1", "T1 before T2"},
                      bad_case{"sim,seat=1-1", "T1 before T2"}, bad_case{"sim,seat=1", "seat takes"},
                      bad_case{"sim,seat=-2", "seat takes"}, bad_case{"sim,seat=.5-1", "seat takes"},
                      bad_case{"sim,seat=1.1234567-2", "seat takes"}, bad_case{"sim,seat=1.-2", "seat takes"},
                      bad_case{"sim,seat=1000001-", "seat takes"}, bad_case{"sim,seated=", "takes a file name"},
                      bad_case{"sim,seated=a,seated=b", "given twice"},
                      bad_case{"sim,nopager,seat=1-2", "give one of them"},
                      bad_case{"sim,seat=1-2,seated=f", "give one of them"}));

}  // namespace
}  // namespace pagerid
