#include <gtest/gtest.h>

#include "vornsupt/VornPathUtilities.h"

using namespace VornSupport;

namespace {

struct Case {
    VornString sPath;
    VornString sDirectory;
    VornString sFile;
};

const Case kCases[] = {
    {"/var/log/BAUpdate.xml", "/var/log", "BAUpdate.xml"},
    {"pkg.tar.gz", "", "pkg.tar.gz"},
    {"/file", "", "file"},
    {"dir/", "dir", ""},
    {"a\\b\\c.exe", "a\\b", "c.exe"},
    {"a/b\\c", "a/b", "c"},
    {"", "", ""},
};

TEST(VornPathUtilitiesTest, SplitsAtTheLastSeparator) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("path |" + c.sPath + "|");
        EXPECT_EQ(c.sDirectory, VornPathUtilities::getDirectoryName(c.sPath));
        EXPECT_EQ(c.sFile, VornPathUtilities::getFileName(c.sPath));
    }
}

}  // namespace
