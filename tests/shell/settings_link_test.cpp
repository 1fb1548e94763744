#include <gtest/gtest.h>

#include "settings/settings_file.hpp"
#include "shell/settings_io.hpp"
#include "support/rig.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

TEST(SettingsFileLink, SavingThroughALinkReplacesTheFileItPointsTo) {
    test::scoped_tempdir dir;
    fs::create_directory("shared");
    test::write_file("shared/foreign.set", std::string("old"));
    fs::create_symlink("shared/foreign.set", "foreign.set");
    eeprom_image img{};
    img[8] = 0x5AA5;
    ASSERT_TRUE(write_settings_file("foreign.set", img));
    EXPECT_TRUE(fs::is_symlink("foreign.set")) << "the link stays a link";
    EXPECT_EQ(test::read_file("shared/foreign.set"), to_text_mode(record_stream(img)));
}
