#include <gtest/gtest.h>

#include "launcher/options.hpp"

using namespace pagerid;

TEST(LaunchOptions, DefaultsAreAWindowOnTheRealPortsWithTheRealClock) {
    launch_options o;
    std::string err;
    ASSERT_TRUE(parse_options({}, o, err)) << err;
    EXPECT_EQ(o.vid, launch_options::video::window);
    EXPECT_TRUE(o.writers.empty());
    EXPECT_TRUE(o.uses_real_clock());
    EXPECT_EQ(o.scale, 0);
}

TEST(LaunchOptions, GoodCommandLines) {
    launch_options o;
    std::string err;
    ASSERT_TRUE(parse_options({"--video=headless", "--keys=F2 ESC", "--keys=Y", "--writer=sim:a.bin",
                               "--writer=sim,plain=2", "--screenshot=s.png", "--log=l.txt",
                               "--trace=t.txt"},
                              o, err))
        << err;
    EXPECT_EQ(o.vid, launch_options::video::headless);
    EXPECT_EQ(o.keys_script, "F2 ESC Y");
    EXPECT_EQ(o.writers, (std::vector<std::string>{"sim:a.bin", "sim,plain=2"}));
    EXPECT_FALSE(o.uses_real_clock()) << "headless runs on the virtual clock unless asked";
    ASSERT_TRUE(parse_options({"--clock=real"}, o, err));
    EXPECT_TRUE(o.uses_real_clock());
    launch_options w;
    ASSERT_TRUE(parse_options({"--scale=3", "--clock=virtual"}, w, err));
    EXPECT_EQ(w.scale, 3);
    EXPECT_FALSE(w.uses_real_clock());
}

TEST(LaunchOptions, BadCommandLinesSayWhatIsWrong) {
    struct row {
        std::vector<std::string> args;
        const char* says;
    };
    const row rows[] = {
        {{"--video=tv"}, "--video"},
        {{"--clock=slow"}, "--clock"},
        {{"--scale=0"}, "--scale"},
        {{"--scale=2x"}, "--scale"},
        {{"--frobnicate"}, "unknown option"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--keys=F2"}, "--video=headless"},
        {{"--writer=none", "--writer=auto"}, "more than once"},
        {{"--link=turbo"}, "--link takes standard or fast"},
        {{"--phase-us=1"}, "--phase-us"},
        {{"--phase-us=977"}, "--phase-us"},
        {{"--phase-us=ten"}, "--phase-us"},
        {{"--journal="}, "--journal"},
        {{"--phase-us=10"}, "needs --link=fast"},
        {{"--phase-us=10", "--link=standard"}, "needs --link=fast"},
        {{"--link=fast", "--phase-us=20", "--link=standard"}, "needs --link=fast"},
        {{"--log="}, "--log takes a file name"},
        {{"--trace="}, "--trace takes a file name"},
        {{"--screenshot="}, "--screenshot takes a file name"},
        {{"--slogan-encoding=latin1"}, "--slogan-encoding takes auto, gb2312 or utf-8, not 'latin1'"},
        {{"--slogan-encoding="}, "--slogan-encoding takes auto, gb2312 or utf-8, not ''"},
        {{"--slogan-encoding=gbk"}, "--slogan-encoding takes auto"},
    };
    for (const auto& rw : rows) {
        launch_options o;
        std::string err;
        EXPECT_FALSE(parse_options(rw.args, o, err)) << rw.args[0];
        EXPECT_NE(err.find(rw.says), std::string::npos) << err;
    }
}

TEST(LaunchOptions, ACommandWordTakesItsOptionsBeforeOrAfterIt) {
    using cw = launch_options::command_word;
    struct row {
        std::vector<std::string> args;
        cw command;
        bool real_clock;
    };
    const row rows[] = {
        {{"read"}, cw::read, true},                                       // the real ports: the real clock
        {{"--writer=sim", "read", "--json"}, cw::read, false},            // only simulated writers
        {{"read", "--writer=ppdev:/dev/parport1"}, cw::read, true},
        {{"write", "--image=a.bin", "--writer=sim:p.bin", "--count=3"}, cw::write, false},
        {{"write", "--journal-row=-1", "--writer=ftdi"}, cw::write, true},
        {{"verify", "--settings=foreign.set", "--writer=sim", "--clock=real"}, cw::verify, true},
        {{"probe"}, cw::probe, true},
        {{"-C", "d", "probe", "--writer=none"}, cw::probe, false},
    };
    for (const auto& rw : rows) {
        launch_options o;
        std::string err;
        ASSERT_TRUE(parse_options(rw.args, o, err)) << rw.args[0] << ": " << err;
        EXPECT_EQ(o.command, rw.command) << rw.args[0];
        EXPECT_EQ(o.uses_real_clock(), rw.real_clock) << rw.args[0] << " " << rw.args.back();
    }
    launch_options o;
    std::string err;
    ASSERT_TRUE(parse_options({"write", "--journal-row", "-2", "--count", "4"}, o, err)) << err;
    EXPECT_EQ(o.journal_row, -2);
    EXPECT_EQ(o.count, 4);
    launch_options none;
    ASSERT_TRUE(parse_options({"--", "read"}, none, err)) << "after -- a word is still the command: " << err;
    EXPECT_EQ(none.command, cw::read);
}

TEST(LaunchOptions, PhaseUsGoesWithTheFastLinkInEitherOrder) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--link=fast", "--phase-us=5"},
                                                 std::vector<std::string>{"--phase-us=5", "--link=fast"}}) {
        launch_options o;
        std::string err;
        ASSERT_TRUE(parse_options(args, o, err)) << err;
        EXPECT_EQ(o.link, launch_options::link_kind::fast);
        EXPECT_EQ(o.phase_us, 5u);
    }
}

TEST(LaunchOptions, SloganEncodingNamesInAnyCase) {
    using sr = launch_options::slogan_reading;
    struct row {
        std::vector<std::string> args;
        sr want;
    };
    const row rows[] = {
        {{}, sr::automatic},
        {{"--slogan-encoding=auto"}, sr::automatic},
        {{"--slogan-encoding=gb2312"}, sr::gb2312},
        {{"--slogan-encoding", "GB2312"}, sr::gb2312},
        {{"--slogan-encoding=utf-8"}, sr::utf8},
        {{"--slogan-enc=UTF8"}, sr::utf8},
        {{"write", "--settings=f", "--slogan-encoding=utf-8", "--slogan-encoding=auto"}, sr::automatic},
    };
    for (const auto& rw : rows) {
        launch_options o;
        std::string err;
        ASSERT_TRUE(parse_options(rw.args, o, err)) << err;
        EXPECT_EQ(o.slogan, rw.want) << (rw.args.empty() ? "" : rw.args.back());
    }
}

// The hands-free batch's options and the address check's: what each sets,
// and what does not go together.
TEST(LaunchOptions, HandsFreeBatchAndAddressCheckOptions) {
    struct good {
        std::vector<std::string> args;
        long count;
        std::uint32_t settle_ms;
        unsigned reuse_slots;
    };
    const good goods[] = {
        {{"write", "--image=a", "--count=endless", "--wait-for-pager"}, 0, 300, 0},
        {{"write", "--image=a", "--wait-for-pager", "--settle=0.05"}, 1, 50, 0},
        {{"write", "--image=a", "--wait-for-pager", "--settle", "2"}, 1, 2000, 0},
        {{"write", "--image=a", "--wait-for-pager", "--settle=0"}, 1, 0, 0},
        {{"write", "--image=a", "--allow-reuse"}, 1, 300, 0xF},
        {{"write", "--image=a", "--allow-reuse=2,3"}, 1, 300, 0x6},
        {{"write", "--image=a", "--allow-reuse=4", "--keep-going", "--count=9"}, 9, 300, 0x8},
    };
    for (const auto& g : goods) {
        launch_options o;
        std::string err;
        ASSERT_TRUE(parse_options(g.args, o, err)) << g.args.back() << ": " << err;
        EXPECT_EQ(o.count, g.count) << g.args.back();
        EXPECT_EQ(o.settle_ms, g.settle_ms) << g.args.back();
        EXPECT_EQ(o.reuse_slots, g.reuse_slots) << g.args.back();
    }
    launch_options form;
    std::string err;
    ASSERT_TRUE(parse_options({"--unique-addresses"}, form, err)) << err;
    EXPECT_TRUE(form.unique_addresses);
    // An endless hands-free batch reads no standard input, so it may be given to a file.
    launch_options in;
    EXPECT_TRUE(parse_options({"write", "--settings=-", "--count=endless", "--wait-for-pager"}, in, err)) << err;

    struct bad {
        std::vector<std::string> args;
        const char* says;
    };
    const bad bads[] = {
        {{"write", "--image=a", "--count=0"}, "--count takes a whole number of pagers from 1 to 1000000, or endless"},
        {{"write", "--image=a", "--count=forever"}, "or endless"},
        {{"write", "--image=a", "--wait-for-pager", "--settle=10.001"}, "--settle takes seconds from 0 to 10"},
        {{"write", "--image=a", "--wait-for-pager", "--settle=0.0001"}, "at most three decimals"},
        {{"write", "--image=a", "--wait-for-pager", "--settle=-1"}, "--settle takes"},
        {{"write", "--image=a", "--settle=1"}, "it goes with --wait-for-pager"},
        {{"write", "--image=a", "--allow-reuse=5"}, "--allow-reuse takes the addresses that may repeat, 1 to 4"},
        {{"write", "--image=a", "--allow-reuse=1,"}, "--allow-reuse takes"},
        {{"read", "--wait-for-pager"}, "--wait-for-pager goes with pagerid write"},
        {{"verify", "--image=a", "--allow-reuse"}, "--allow-reuse goes with pagerid write"},
        {{"read", "--keep-going"}, "--keep-going goes with pagerid write"},
        {{"--wait-for-pager"}, "--wait-for-pager goes with a command word"},
        {{"--allow-reuse"}, "--allow-reuse goes with a command word"},
        {{"write", "--image=a", "--unique-addresses"}, "pagerid write looks every address up"},
        {{"--unique-addresses", "--journal=none"}, "not with --journal=none"},
        {{"write", "--settings=-", "--count=endless"}, "both want standard input"},
    };
    for (const auto& b : bads) {
        launch_options o;
        EXPECT_FALSE(parse_options(b.args, o, err)) << b.args.back();
        EXPECT_NE(err.find(b.says), std::string::npos) << err;
    }
}
