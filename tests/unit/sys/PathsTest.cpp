#include <gtest/gtest.h>

#include "sys/Paths.h"

namespace {

TEST(PathsTest, ParentAndBaseName) {
    struct Case {
        const char* pszPath;
        const char* pszParent;
        const char* pszBase;
    } aCases[] = {
        {"/var/log/BAUpdate.xml", "/var/log", "BAUpdate.xml"},
        {"/runkivo", "/", "runkivo"},
        {"runkivo", ".", "runkivo"},
        {"bin/runkivo", "bin", "runkivo"},
        {"/opt/kivo/", "/opt/kivo", ""},
        {"", ".", ""},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.pszParent, sys::parentDirectory(c.pszPath)) << c.pszPath;
        EXPECT_EQ(c.pszBase, sys::baseName(c.pszPath)) << c.pszPath;
    }
}

TEST(PathsTest, SplitAtLastSeparatorTakesEitherSlash) {
    struct Case {
        const char* pszPath;
        const char* pszDirectory;
        const char* pszName;
    } aCases[] = {
        {"/var/log/BAUpdate.xml", "/var/log", "BAUpdate.xml"},
        {"pkg.tar.gz", "", "pkg.tar.gz"},
        {"/file", "", "file"},
        {"dir/", "dir", ""},
        {"a\\b\\c.exe", "a\\b", "c.exe"},
        {"a/b\\c", "a/b", "c"},
        {"", "", ""},
    };
    for (const Case& c : aCases) {
        const sys::PathParts oParts = sys::splitAtLastSeparator(c.pszPath);
        EXPECT_EQ(c.pszDirectory, oParts.sDirectory) << c.pszPath;
        EXPECT_EQ(c.pszName, oParts.sName) << c.pszPath;
    }
}

TEST(PathsTest, JoinAddsOneSeparator) {
    EXPECT_EQ("/var/log/x.xml", sys::joinPath("/var/log", "x.xml"));
    EXPECT_EQ("/var/log/x.xml", sys::joinPath("/var/log/", "x.xml"));
    EXPECT_EQ("x.xml", sys::joinPath("", "x.xml"));
}

}  // namespace
