#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"

namespace {

// A pipe carries data in pieces smaller than the whole, so the loops must put them together.
TEST(FileIOTest, WriteAllAndReadFullyMoveMoreThanAPipeHolds) {
    int aPipe[2];
    ASSERT_EQ(0, ::pipe2(aPipe, O_CLOEXEC));
    sys::ScopedFd oRead(aPipe[0]);
    sys::ScopedFd oWrite(aPipe[1]);
    const std::string sText(1 << 20, 'k');
    std::thread oWriter([&] {
        EXPECT_TRUE(sys::writeAll(oWrite.get(), sText));
        oWrite.close();
    });
    std::string sHead(1000, '\0');
    int nErrno = -1;
    EXPECT_EQ(1000u, sys::readFully(oRead.get(), &sHead[0], sHead.size(), nErrno));
    EXPECT_EQ(0, nErrno);
    std::string sRest;
    EXPECT_TRUE(sys::readAll(oRead.get(), sRest));
    oWriter.join();
    EXPECT_EQ(sText, sHead + sRest);

    // At the end of the file fewer bytes come, without an error.
    char aByte[4];
    EXPECT_EQ(0u, sys::readFully(oRead.get(), aByte, sizeof aByte, nErrno));
    EXPECT_EQ(0, nErrno);
    EXPECT_EQ(0u, sys::readFully(-1, aByte, sizeof aByte, nErrno));
    EXPECT_EQ(EBADF, nErrno);
    EXPECT_FALSE(sys::writeAll(-1, "x"));
    EXPECT_EQ(EBADF, errno);
}

// More parts than one writev takes, empty ones, and a pipe that takes them in pieces: the reader
// gets exactly their concatenation.
TEST(FileIOTest, WriteAllOfPartsWritesTheirConcatenation) {
    int aPipe[2];
    ASSERT_EQ(0, ::pipe2(aPipe, O_CLOEXEC));
    sys::ScopedFd oRead(aPipe[0]);
    sys::ScopedFd oWrite(aPipe[1]);
    std::vector<std::string> oTexts;
    for (int i = 0; i < 3000; ++i) oTexts.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
    oTexts.insert(oTexts.begin() + 1500, std::string(300000, 'k'));
    std::vector<std::string_view> oParts(oTexts.begin(), oTexts.end());
    std::string sExpected;
    for (const std::string& s : oTexts) sExpected += s;
    std::thread oWriter([&] {
        EXPECT_TRUE(sys::writeAll(oWrite.get(), oParts.data(), oParts.size()));
        oWrite.close();
    });
    std::string sRead;
    EXPECT_TRUE(sys::readAll(oRead.get(), sRead));
    oWriter.join();
    EXPECT_EQ(sExpected, sRead);
    EXPECT_TRUE(sys::writeAll(-1, oParts.data(), 0)) << "nothing to write";
    EXPECT_FALSE(sys::writeAll(-1, oParts.data(), oParts.size()));
    EXPECT_EQ(EBADF, errno);
}

TEST(FileIOTest, KindsOfPath) {
    kivo_test::TempDir oDir("fileio");
    std::ofstream(oDir / "file") << "x";
    ASSERT_EQ(0, ::symlink((oDir / "file").c_str(), (oDir / "link").c_str()));
    ASSERT_EQ(0, ::symlink((oDir / "gone").c_str(), (oDir / "dangling").c_str()));
    struct Case {
        std::string sPath;
        bool bExists;
        bool bRegular;
        bool bDirectory;
    } aCases[] = {
        {oDir / "file", true, true, false},       {oDir / "link", true, true, false},
        {oDir / "dangling", false, false, false}, {oDir.path(), true, false, true},
        {oDir / "missing", false, false, false},  {"/dev/null", true, false, false},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.bExists, sys::fileExists(c.sPath)) << c.sPath;
        EXPECT_EQ(c.bRegular, sys::isRegularFile(c.sPath)) << c.sPath;
        EXPECT_EQ(c.bDirectory, sys::isDirectory(c.sPath)) << c.sPath;
    }
}

TEST(FileIOTest, DurableRenameAndUnlinkSayWhetherTheChangeHappened) {
    kivo_test::TempDir oDir("fileio");
    std::ofstream(oDir / "a") << "x";
    ASSERT_EQ(0, ::mkdir((oDir / "sub").c_str(), 0755));

    sys::DurableChange oChange = sys::durableRename(oDir / "a", oDir / "sub/b");
    EXPECT_TRUE(oChange.ok());
    EXPECT_TRUE(sys::isRegularFile(oDir / "sub/b"));
    oChange = sys::durableRename(oDir / "a", oDir / "c");
    EXPECT_FALSE(oChange.bChanged);
    EXPECT_EQ(ENOENT, oChange.nErrno);

    oChange = sys::durableUnlink(oDir / "sub/b");
    EXPECT_TRUE(oChange.ok());
    EXPECT_FALSE(sys::fileExists(oDir / "sub/b"));
    oChange = sys::durableUnlink(oDir / "sub/b");
    EXPECT_FALSE(oChange.bChanged);
    EXPECT_EQ(ENOENT, oChange.nErrno);
}

TEST(FileIOTest, OpenDirectoryWithoutLinksRefusesALinkAnywhereOnThePath) {
    kivo_test::TempDir oDir("nolinks");
    ASSERT_EQ(0, ::mkdir((oDir / "real").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((oDir / "real/inner").c_str(), 0755));
    ASSERT_EQ(0, ::symlink((oDir / "real").c_str(), (oDir / "link").c_str()));
    std::ofstream(oDir / "real/file") << "x";
    const struct Case {
        std::string sPath;
        int nErrno;  // 0: opens
    } aCases[] = {
        {oDir / "real/inner", 0},      {"/" + oDir.path() + "//real/./inner/", 0},
        {oDir / "link", ELOOP},        {oDir / "link/inner", ELOOP},
        {oDir / "real/file", ENOTDIR}, {oDir / "real/missing", ENOENT},
        {"real/inner", EINVAL},        {"", EINVAL},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.sPath);
        errno = 0;
        const sys::ScopedFd oOpened = sys::ScopedFd::openDirectoryWithoutLinks(c.sPath);
        EXPECT_EQ(c.nErrno == 0, oOpened.valid());
        if (c.nErrno != 0) {
            EXPECT_EQ(c.nErrno, errno);
        }
    }
    // The descriptor is the directory itself: a name made through it appears there.
    const sys::ScopedFd oInner = sys::ScopedFd::openDirectoryWithoutLinks(oDir / "real/inner");
    ASSERT_EQ(0, ::mkdirat(oInner.get(), "made", 0755));
    EXPECT_TRUE(sys::isDirectory(oDir / "real/inner/made"));
}

TEST(ErrnoTextTest, MessageShapes) {
    EXPECT_EQ("errno = 2, msg = |No such file or directory|", sys::errnoMessage(ENOENT));
    EXPECT_EQ("errno = 13, msg = |Permission denied|", sys::errnoMessage(EACCES));
    // A value the system does not know has no invented description.
    EXPECT_EQ("errno = 4711, msg = ||", sys::errnoMessage(4711));
    EXPECT_EQ("", sys::errnoDescription(-1));
}

}  // namespace
