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
    const fs::path oDeep = oTemp.path() / "a" / "b" / "c";
    EXPECT_TRUE(VornCreateDirectory(oDeep.string()));
    EXPECT_TRUE(fs::is_directory(oDeep));
    EXPECT_TRUE(VornCreateDirectory(oDeep.string()));
    EXPECT_TRUE(VornCreateDirectory(oDeep.string() + "/"));
    writeFile(oTemp.path() / "file");
    EXPECT_FALSE(VornCreateDirectory((oTemp.path() / "file" / "sub").string()));
    EXPECT_FALSE(VornCreateDirectory((oTemp.path() / "file").string()));
}

TEST(VornFileUtilitiesTest, RemoveDirectoryRemovesLinksWithoutFollowingThem) {
    const TempDir oTemp;
    const fs::path oOutside = oTemp.path() / "outside";
    fs::create_directories(oOutside / "keep");
    writeFile(oOutside / "keep" / "precious");
    writeFile(oOutside / "file");

    const fs::path oTree = oTemp.path() / "tree";
    fs::create_directories(oTree / "x" / "y" / "z");
    fs::create_directories(oTree / "empty");
    writeFile(oTree / "x" / "y" / "z" / "f");
    writeFile(oTree / "top");
    fs::create_directory_symlink(oOutside, oTree / "x" / "dirlink");
    fs::create_symlink(oOutside / "file", oTree / "filelink");
    fs::create_symlink(oTemp.path() / "missing", oTree / "dangling");

    VornRemoveDirectory(oTree.string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(oTree)));
    EXPECT_TRUE(fs::exists(oOutside / "keep" / "precious"));
    EXPECT_TRUE(fs::exists(oOutside / "file"));
}

TEST(VornFileUtilitiesTest, RemoveDirectoryOfALinkRemovesOnlyTheLink) {
    const TempDir oTemp;
    fs::create_directories(oTemp.path() / "target");
    writeFile(oTemp.path() / "target" / "precious");
    fs::create_directory_symlink(oTemp.path() / "target", oTemp.path() / "link");
    VornRemoveDirectory((oTemp.path() / "link").string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(oTemp.path() / "link")));
    EXPECT_TRUE(fs::exists(oTemp.path() / "target" / "precious"));
}

TEST(VornFileUtilitiesTest, RemoveDirectoryReportsWhatItCannotRemove) {
    const TempDir oTemp;
    const fs::path oDir = oTemp.path() / "full";
    fs::create_directories(oDir);
    writeFile(oDir / "f");
    EXPECT_THROW(VornRemoveDirectory(oDir.string(), false), VornException);
    EXPECT_TRUE(fs::exists(oDir / "f"));
    EXPECT_THROW(VornRemoveDirectory((oDir / "f").string()), VornException);
    EXPECT_TRUE(fs::exists(oDir / "f"));

    fs::create_directories(oTemp.path() / "empty");
    VornRemoveDirectory((oTemp.path() / "empty").string(), false);
    EXPECT_FALSE(fs::exists(oTemp.path() / "empty"));
    EXPECT_NO_THROW(VornRemoveDirectory((oTemp.path() / "never-made").string()));
}

}  // namespace
