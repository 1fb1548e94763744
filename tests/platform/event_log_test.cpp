#include "platform/event_log.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "support/rig.hpp"

using namespace pagerid;

TEST(EventLog, ALogThatCannotBeWrittenSaysSoOnceAndStops) {
    event_log log;
    ASSERT_TRUE(log.open("/dev/full")) << "it opens; the writes fail";
    EXPECT_FALSE(log.failed());
    log.text(1, 2, 3, "abc");
    EXPECT_TRUE(log.failed()) << "seen at the first line";
    EXPECT_EQ(log.error(), std::strerror(ENOSPC));
    log.bell();
    log.exit(0);
    EXPECT_EQ(log.error(), std::strerror(ENOSPC));
    EXPECT_FALSE(log.close());
    EXPECT_TRUE(log.failed());
}

TEST(EventLog, ALogWrittenWholeClosesWithoutFailure) {
    test::scoped_tempdir dir;
    event_log log;
    ASSERT_TRUE(log.open("l.txt"));
    log.key(0x1B);
    log.exit(3);
    EXPECT_FALSE(log.failed());
    EXPECT_EQ(log.error(), "");
    EXPECT_TRUE(log.close());
    EXPECT_FALSE(log.enabled());
    log.bell();  // closed: nothing more
    const auto bytes = test::read_file("l.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "key 0x1B\nexit 3\n");
}

TEST(EventLog, ALogThatIsOffNeverFails) {
    event_log log;
    log.text(0, 0, 0, "x");
    EXPECT_FALSE(log.failed());
    EXPECT_TRUE(log.close());
}
