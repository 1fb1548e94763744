#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.hpp"
#include "support/rig.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

TEST(FileStore, DataFilesAreFilesNotPipesOrDevices) {
    test::scoped_tempdir dir;
    test::write_file("plain.txt", std::string("abc"));
    ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
    fs::create_symlink("/dev/zero", "endless.txt");
    file_store files;
    EXPECT_TRUE(files.open("plain.txt", "rb"));
    EXPECT_FALSE(files.open("pipe.txt", "rb")) << "opening a pipe would block until a writer comes";
    EXPECT_FALSE(files.open("endless.txt", "rb"));
    EXPECT_FALSE(files.open("missing.txt", "rb"));
}

TEST(FileStore, ReadOnlyFilesAreAlsoLookedForInTheFallbackFolders) {
    test::scoped_tempdir dir;
    fs::create_directory("share");
    test::write_file("share/hzk16", std::string(32, 'x'));
    file_store files({"nowhere", "share"});
    auto f = files.open("hzk16", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fgetc(f.get()), 'x');
    EXPECT_FALSE(files.open("hzk16", "r+b")) << "only reads fall back";
}
