#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bundle/PackagePaths.h"
#include "support/TempDir.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"

namespace {

// Resolving each directory once gives what resolving every path whole gives, also for links
// and for files that are not there.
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
                                  ".",         "A.BIN",       "nodir/X.BIN"};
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
        EXPECT_EQ(isWithinDirectory(sAbsolute, sBundle), oPaths.within(sAbsolute, sBundle)) << pszName;
    }
}

}  // namespace
