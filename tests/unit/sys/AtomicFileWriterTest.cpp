#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"
#include "sys/AtomicFileWriter.h"
#include "sys/Paths.h"
#include "sys/ScopedFd.h"

namespace {

using sys::AtomicFileWriter;

std::string readFile(const std::string& sPath) {
    std::ifstream oIn(sPath, std::ios::binary);
    std::ostringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

void writeFile(const std::string& sPath, const std::string& sText, mode_t nMode) {
    std::ofstream(sPath, std::ios::binary) << sText;
    ::chmod(sPath.c_str(), nMode);
}

mode_t modeOf(const std::string& sPath) {
    struct stat oStat {};
    EXPECT_EQ(0, ::lstat(sPath.c_str(), &oStat)) << sPath;
    return oStat.st_mode & 07777;
}

// Names in the directory besides the ones given.
std::vector<std::string> entries(const std::string& sDirectory) {
    std::vector<std::string> oNames;
    for (const auto& oEntry : std::filesystem::directory_iterator(sDirectory)) {
        oNames.push_back(oEntry.path().filename().string());
    }
    std::sort(oNames.begin(), oNames.end());
    return oNames;
}

TEST(AtomicFileWriterTest, NewFileIsPrivateAndExistingModeIsKept) {
    kivo_test::TempDir oDir("atomic");
    struct Case {
        const char* pszName;
        bool bExisting;
        mode_t nOldMode;
        mode_t nExpected;
    } aCases[] = {{"new", false, 0, 0600}, {"kept 0644", true, 0644, 0644}, {"kept 0640", true, 0640, 0640}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const std::string sTarget = oDir / c.pszName;
        if (c.bExisting) writeFile(sTarget, "old", c.nOldMode);
        AtomicFileWriter oFile(sTarget);
        ASSERT_TRUE(oFile.open());
        ASSERT_TRUE(oFile.write("new text"));
        // Until the commit a reader sees the old file.
        EXPECT_EQ(c.bExisting ? "old" : "", readFile(sTarget));
        ASSERT_TRUE(oFile.commit());
        EXPECT_EQ(0, oFile.directoryErrno());
        EXPECT_EQ("new text", readFile(sTarget));
        EXPECT_EQ(c.nExpected, modeOf(sTarget));
    }
    EXPECT_EQ((std::vector<std::string>{"kept 0640", "kept 0644", "new"}), entries(oDir.path()));
}

TEST(AtomicFileWriterTest, TargetWithTheLongestFileNameIsReplaced) {
    kivo_test::TempDir oDir("atomic");
    const std::string sTarget = oDir / std::string(NAME_MAX, 'n');
    writeFile(sTarget, "old", 0640);
    AtomicFileWriter oFile(sTarget);
    ASSERT_TRUE(oFile.open()) << "errno " << oFile.error();
    EXPECT_EQ(oDir.path(), sys::parentDirectory(oFile.temporaryPath()));
    ASSERT_TRUE(oFile.write("new"));
    ASSERT_TRUE(oFile.commit()) << "errno " << oFile.error();
    EXPECT_EQ("new", readFile(sTarget));
    EXPECT_EQ(0640, modeOf(sTarget));
    EXPECT_EQ(1u, entries(oDir.path()).size());
}

TEST(AtomicFileWriterTest, LinkAtTargetIsReplacedNotFollowed) {
    kivo_test::TempDir oDir("atomic");
    const std::string sElsewhere = oDir / "elsewhere";
    writeFile(sElsewhere, "precious", 0644);
    const std::string sTarget = oDir / "log.xml";
    ASSERT_EQ(0, ::symlink(sElsewhere.c_str(), sTarget.c_str()));
    AtomicFileWriter oFile(sTarget);
    ASSERT_TRUE(oFile.open());
    ASSERT_TRUE(oFile.write("new"));
    ASSERT_TRUE(oFile.commit());
    EXPECT_EQ("precious", readFile(sElsewhere));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(sTarget)));
    EXPECT_EQ(0600, modeOf(sTarget));
}

TEST(AtomicFileWriterTest, TemporaryFileGoesWhenNotCommittedOrRenameFails) {
    kivo_test::TempDir oDir("atomic");
    const std::string sTarget = oDir / "log.xml";
    writeFile(sTarget, "old", 0600);
    {
        AtomicFileWriter oFile(sTarget);
        ASSERT_TRUE(oFile.open());
        ASSERT_TRUE(oFile.write("abandoned"));
        EXPECT_EQ(0, oFile.temporaryPath().rfind(oDir / AtomicFileWriter::kTemporaryPrefix, 0))
            << oFile.temporaryPath();
        EXPECT_EQ(2u, entries(oDir.path()).size());
    }
    EXPECT_EQ((std::vector<std::string>{"log.xml"}), entries(oDir.path()));
    EXPECT_EQ("old", readFile(sTarget));

    // A directory in the target's place cannot be renamed over.
    const std::string sBlocked = oDir / "blocked";
    ASSERT_EQ(0, ::mkdir((sBlocked + "/").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((sBlocked + "/inside").c_str(), 0755));
    {
        AtomicFileWriter oFile(sBlocked);
        ASSERT_TRUE(oFile.open());
        EXPECT_FALSE(oFile.commit());
        EXPECT_EQ(AtomicFileWriter::Step::eRename, oFile.failedStep());
        EXPECT_NE(0, oFile.error());
    }
    EXPECT_EQ((std::vector<std::string>{"blocked", "log.xml"}), entries(oDir.path()));

    AtomicFileWriter oMissing(oDir / "missing/log.xml");
    EXPECT_FALSE(oMissing.open());
    EXPECT_EQ(AtomicFileWriter::Step::eCreate, oMissing.failedStep());
    EXPECT_EQ(ENOENT, oMissing.error());
}

TEST(AtomicFileWriterTest, FixedTemporaryAndModeReplaceALeftOverTemporary) {
    kivo_test::TempDir oDir("atomic");
    const std::string sTarget = oDir / "script";
    const std::string sTemporary = oDir / ".script.tmp";
    writeFile(sTemporary, "left over by a crash", 0644);
    writeFile(sTarget, "old", 0755);
    AtomicFileWriter oFile(sTarget, 0500, sTemporary);
    ASSERT_TRUE(oFile.open());
    ASSERT_TRUE(oFile.write("#!/bin/sh\n"));
    ASSERT_TRUE(oFile.commit());
    EXPECT_EQ("#!/bin/sh\n", readFile(sTarget));
    EXPECT_EQ(0500, modeOf(sTarget));
    EXPECT_EQ((std::vector<std::string>{"script"}), entries(oDir.path()));
}

// Writing through an opened directory: the file lands there even when the directory's name has
// meanwhile been taken by a link to somewhere else.
TEST(AtomicFileWriterTest, OpenedDirectoryIsWrittenEvenAfterItsNameLeadsElsewhere) {
    kivo_test::TempDir oDir("atomic");
    const std::string sMetrics = oDir / "metrics";
    const std::string sElsewhere = oDir / "elsewhere";
    ASSERT_EQ(0, ::mkdir(sMetrics.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(sElsewhere.c_str(), 0755));
    writeFile(sMetrics + "/.m.tmp", "left over", 0600);
    const sys::ScopedFd oDirectory(::open(sMetrics.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(oDirectory.valid());
    ASSERT_EQ(0, ::rename(sMetrics.c_str(), (oDir / "moved").c_str()));
    ASSERT_EQ(0, ::symlink(sElsewhere.c_str(), sMetrics.c_str()));

    AtomicFileWriter oFile(oDirectory.get(), "m.prom", 0644, ".m.tmp");
    ASSERT_TRUE(oFile.open());
    ASSERT_TRUE(oFile.write("metric 1\n"));
    ASSERT_TRUE(oFile.commit());
    EXPECT_EQ(0, oFile.directoryErrno());
    EXPECT_EQ("metric 1\n", readFile(oDir / "moved/m.prom"));
    EXPECT_EQ(0644, modeOf(oDir / "moved/m.prom"));
    EXPECT_EQ((std::vector<std::string>{"m.prom"}), entries(oDir / "moved"));
    EXPECT_TRUE(entries(sElsewhere).empty());

    // Not committed: the temporary goes from the opened directory too.
    {
        AtomicFileWriter oAbandoned(oDirectory.get(), "m.prom", 0644, ".m.tmp");
        ASSERT_TRUE(oAbandoned.open());
    }
    EXPECT_EQ((std::vector<std::string>{"m.prom"}), entries(oDir / "moved"));
}

}  // namespace
