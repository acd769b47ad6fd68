#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bundle/PackagePaths.h"
#include "support/TempDir.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"

namespace {

// Resolving each directory once gives what resolving every path whole gives, also for links
// and for files that are not there; only a regular file that is no link is reported as one.
TEST(PackagePathsTest, GivesWhatResolvingEveryPathWholeGives) {
    const kivo_test::TempDir oDir;
    const std::string sBundle = oDir.path() + "/bundle";
    const std::string sOutside = oDir.path() + "/outside";
    ASSERT_EQ(0, ::mkdir(sBundle.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(sOutside.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((sBundle + "/sub").c_str(), 0755));
    std::ofstream(sBundle + "/A.BIN") << "a";
    std::ofstream(sOutside + "/B.BIN") << "b";
    ASSERT_EQ(0, ::symlink((sOutside + "/B.BIN").c_str(), (sBundle + "/LINK.BIN").c_str()));
    ASSERT_EQ(0, ::symlink("A.BIN", (sBundle + "/INSIDE.BIN").c_str()));
    ASSERT_EQ(0, ::symlink(sOutside.c_str(), (sBundle + "/out").c_str()));
    const char* const aNames[] = {"A.BIN",     "MISSING.BIN", "LINK.BIN",     "INSIDE.BIN",
                                  "sub/A.BIN", "out/B.BIN",   "sub/../A.BIN", "..",
                                  ".",         "A.BIN",       "nodir/X.BIN",  "sub"};
    PackagePaths oPaths;
    for (const char* pszName : aNames) {
        const std::string sPath = sBundle + "/" + pszName;
        std::string sExpected;
        bool bExpectedThrow = false;
        try {
            getAbsolutePath(sPath, sExpected, false);
        } catch (const VornSupport::VornException&) {
            bExpectedThrow = true;
        }
        if (bExpectedThrow) {
            EXPECT_THROW(oPaths.absolute(sPath), VornSupport::VornException) << pszName;
            continue;
        }
        const std::string sAbsolute = oPaths.absolute(sPath);
        EXPECT_EQ(sExpected, sAbsolute) << pszName;
        bool bRegularFile = true;
        EXPECT_EQ(isWithinDirectory(sAbsolute, sBundle), oPaths.within(sAbsolute, sBundle, bRegularFile))
            << pszName;
        // What validation then needs not ask again: a regular file that is no link.
        struct stat oStat {};
        EXPECT_EQ(::lstat(sAbsolute.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode), bRegularFile) << pszName;
    }
}

// A directory of many files is read whole once; each file's answer stays what lstat says of it,
// whatever its type, also for names that are not there.
TEST(PackagePathsTest, ManyFilesOfOneDirectoryGiveWhatEachFileGives) {
    const kivo_test::TempDir oDir;
    const std::string sBundle = oDir.path() + "/bundle";
    ASSERT_EQ(0, ::mkdir(sBundle.c_str(), 0755));
    std::vector<std::string> oNames;
    for (int i = 0; i < 200; ++i) {
        const std::string sName = "P" + std::to_string(i) + ".BIN";
        const std::string sPath = sBundle + "/" + sName;
        switch (i % 5) {
            case 0:
                std::ofstream(sPath) << "a";
                break;
            case 1:
                ASSERT_EQ(0, ::symlink("P0.BIN", sPath.c_str()));
                break;
            case 2:
                ASSERT_EQ(0, ::mkdir(sPath.c_str(), 0755));
                break;
            case 3:
                ASSERT_EQ(0, ::mkfifo(sPath.c_str(), 0600));
                break;
            default:
                break;  // not there
        }
        oNames.push_back(sName);
    }
    PackagePaths oPaths;
    for (const std::string& sName : oNames) {
        const std::string sAbsolute = oPaths.absolute(sBundle + "/" + sName);
        bool bRegularFile = true;
        EXPECT_EQ(isWithinDirectory(sAbsolute, sBundle), oPaths.within(sAbsolute, sBundle, bRegularFile))
            << sName;
        struct stat oStat {};
        EXPECT_EQ(::lstat(sAbsolute.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode), bRegularFile) << sName;
    }
}

}  // namespace
