#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unit/xmllog/XmllogTestSupport.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using xmllogtest::LogCapture;

namespace {

// These tests write below /var: they run only inside tests/sandbox/run.
class UpdateLogSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KIVO_SANDBOX") == nullptr) {
            GTEST_SKIP() << "works on system paths: run it through tests/sandbox/run";
        }
    }
};

const char kSystemLog[] = "/var/log/BAUpdate.xml";

TEST_F(UpdateLogSystemTest, CleanupRenamesTheSystemLogAfterTheUpdateId) {
    BAXMLDoc oDoc(kSystemLog, false);
    oDoc.init(true);
    oDoc.updateId("42");
    oDoc.progressPercent(70);
    oDoc.stable(false);
    ASSERT_EQ(0, oDoc.save());
    EXPECT_TRUE(oDoc.cleanup());
    EXPECT_FALSE(xmllogtest::exists(kSystemLog));
    BAXMLDoc oFinal("/var/log/42.xml", true);
    ASSERT_NE(nullptr, oFinal.document());
    EXPECT_EQ("42", oFinal.updateId());
    EXPECT_EQ(100, oFinal.progressPercent());
    EXPECT_TRUE(oFinal.stable());
    std::remove("/var/log/42.xml");
}

TEST_F(UpdateLogSystemTest, CleanupWithoutUpdateIdDeletesTheSystemLog) {
    BAXMLDoc oDoc(kSystemLog, false);
    oDoc.init(true);
    ASSERT_EQ(0, oDoc.save());
    EXPECT_TRUE(oDoc.cleanup());
    EXPECT_FALSE(xmllogtest::exists(kSystemLog));
}

TEST_F(UpdateLogSystemTest, SaveOnAFullFileSystemKeepsTheOldLogWhole) {
    const std::string sMount = "/var/tmp/xmllog-full";
    ASSERT_EQ(0, ::mkdir(sMount.c_str(), 0700));
    ASSERT_EQ(0, ::mount("tmpfs", sMount.c_str(), "tmpfs", 0, "size=16k")) << "errno " << errno;
    const std::string sLog = sMount + "/BAUpdate.xml";
    const std::string sCopy = sMount + "/copy.xml";
    {
        BAXMLDoc oDoc(sLog, false);
        oDoc.init(true);
        oDoc.createPackage("R1", "/b/p1", "/b/p1 -q", "XUP", "", eNotSpecified);
        ASSERT_EQ(0, oDoc.save());
        ASSERT_EQ(0, oDoc.saveTo(sCopy, false));
        const std::string sBefore = xmllogtest::readFile(sLog);
        const std::string sCopyBefore = xmllogtest::readFile(sCopy);

        {
            std::ofstream oFiller(sMount + "/filler", std::ios::binary);
            const std::string sBlock(1024, 'x');
            for (int i = 0; i < 64 && oFiller; ++i) oFiller << sBlock << std::flush;
        }
        BAXMLPackageNode(oDoc, oDoc.getFirstNode("/BundleLog/Package"))
            .setPackageLog(0, "", std::string(32 * 1024, 'L'), kIntNotSet);
        LogCapture oLog;
        EXPECT_EQ(-1, oDoc.save());
        EXPECT_TRUE(oLog.contains(1, "Error:Could not save XML log file!"));
        EXPECT_TRUE(oLog.contains(1, "No space left on device")) << "the write itself must have failed";
        EXPECT_EQ(-1, oDoc.saveTo(sCopy, false));

        EXPECT_EQ(sBefore, xmllogtest::readFile(sLog));
        EXPECT_EQ(sCopyBefore, xmllogtest::readFile(sCopy));
        std::vector<std::string> oNames;
        for (const auto& oEntry : std::filesystem::directory_iterator(sMount)) {
            oNames.push_back(oEntry.path().filename().string());
        }
        std::sort(oNames.begin(), oNames.end());
        EXPECT_EQ((std::vector<std::string>{"BAUpdate.xml", "copy.xml", "filler"}), oNames);
        BAXMLDoc oReloaded(sLog, true);
        EXPECT_NE(nullptr, oReloaded.document());
    }
    EXPECT_EQ(0, ::umount(sMount.c_str()));
    ::rmdir(sMount.c_str());
}

}  // namespace
