#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "unit/platform/PlatformTestSupport.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"

using namespace VornSupport;

namespace {

namespace fs = std::filesystem;
using kivo_test::TempDir;

void writeFile(const fs::path& oPath) { std::ofstream(oPath) << "content\n"; }

TEST(VornFileUtilitiesTest, CreateDirectoryMakesMissingParents) {
    const TempDir oTemp;
    const fs::path oDeep = oTemp / "a/b/c";
    EXPECT_TRUE(VornCreateDirectory(oDeep.string()));
    EXPECT_TRUE(fs::is_directory(oDeep));
    EXPECT_TRUE(VornCreateDirectory(oDeep.string()));
    EXPECT_TRUE(VornCreateDirectory(oDeep.string() + "/"));
    writeFile(oTemp / "file");
    EXPECT_FALSE(VornCreateDirectory(oTemp / "file/sub"));
    EXPECT_FALSE(VornCreateDirectory(oTemp / "file"));
}

TEST(VornFileUtilitiesTest, RemoveDirectoryRemovesLinksWithoutFollowingThem) {
    const TempDir oTemp;
    const fs::path oOutside = oTemp / "outside";
    fs::create_directories(oOutside / "keep");
    writeFile(oOutside / "keep" / "precious");
    writeFile(oOutside / "file");

    const fs::path oTree = oTemp / "tree";
    fs::create_directories(oTree / "x" / "y" / "z");
    fs::create_directories(oTree / "empty");
    writeFile(oTree / "x" / "y" / "z" / "f");
    writeFile(oTree / "top");
    fs::create_directory_symlink(oOutside, oTree / "x" / "dirlink");
    fs::create_symlink(oOutside / "file", oTree / "filelink");
    fs::create_symlink(oTemp / "missing", oTree / "dangling");

    VornRemoveDirectory(oTree.string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(oTree)));
    EXPECT_TRUE(fs::exists(oOutside / "keep" / "precious"));
    EXPECT_TRUE(fs::exists(oOutside / "file"));
}

TEST(VornFileUtilitiesTest, RemoveDirectoryOfALinkRemovesOnlyTheLink) {
    const TempDir oTemp;
    fs::create_directories(oTemp / "target");
    writeFile(oTemp / "target/precious");
    fs::create_directory_symlink(oTemp / "target", oTemp / "link");
    VornRemoveDirectory(oTemp / "link");
    EXPECT_FALSE(fs::exists(fs::symlink_status(oTemp / "link")));
    EXPECT_TRUE(fs::exists(oTemp / "target/precious"));
}

TEST(VornFileUtilitiesTest, RemoveDirectoryReportsWhatItCannotRemove) {
    const TempDir oTemp;
    const fs::path oDir = oTemp / "full";
    fs::create_directories(oDir);
    writeFile(oDir / "f");
    EXPECT_THROW(VornRemoveDirectory(oDir.string(), false), VornException);
    EXPECT_TRUE(fs::exists(oDir / "f"));
    EXPECT_THROW(VornRemoveDirectory((oDir / "f").string()), VornException);
    EXPECT_TRUE(fs::exists(oDir / "f"));

    fs::create_directories(oTemp / "empty");
    VornRemoveDirectory(oTemp / "empty", false);
    EXPECT_FALSE(fs::exists(oTemp / "empty"));
    EXPECT_NO_THROW(VornRemoveDirectory(oTemp / "never-made"));
}

}  // namespace
