// The function "progress" in the sandbox, also from a second process while an update runs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2ESupport.h"
#include "functions/ExclusiveUpdateLock.h"
#include "support/LogCapture.h"

namespace e2e {
namespace {

const std::string kRunningText =
    "<?xml version=\"1.0\"?>\n<BundleLog update-id=\"live\"><SMStatus result=\"0\">Success</SMStatus>"
    "<BundleSettings bundle-path=\"/var/tmp/zipLIVE01\" log-target=\"/tmp/t.xml\"><Bundle "
    "bundle=\"bundle.xml\" "
    "stable=\"false\"/><UserInfo/><BundlePackage bundle-package=\"/media/b.zip\"/></BundleSettings>"
    "<Progress value=\"40\"/></BundleLog>\n";

class ProgressE2ETest : public E2ETest {};

TEST_F(ProgressE2ETest, NoLogAnswersNoUpdateInProgress) {
    const LogView oAnswer = call({"zetcmd=progress"});
    EXPECT_EQ(3080, oAnswer.status());
    EXPECT_EQ("0", oAnswer.attr("/BundleLog/SMStatus", "state").value_or(""));
    EXPECT_EQ("0", oAnswer.attr("/BundleLog/SMStatus", "status").value_or(""));
    EXPECT_EQ("Unable to resume system update, or retrieve progress.  No system update is in progress.",
              oAnswer.text("/BundleLog/SMStatus"));
    EXPECT_TRUE(logDirectory().empty());
}

TEST_F(ProgressE2ETest, AnswersTheLogOfAFinishedUpdateById) {
    writeFile(
        storedLog("42"),
        "<?xml version=\"1.0\"?>\n<BundleLog update-id=\"42\"><SMStatus result=\"3073\"/><BundleSettings "
        "bundle-path=\"/b/\" log-target=\"/tmp/x.xml\"><Bundle bundle=\"bundle.xml\"/><UserInfo/>"
        "</BundleSettings></BundleLog>\n");
    writeFile(kRunningLog, kRunningText);
    ExclusiveUpdateLock oRunning;
    ASSERT_TRUE(oRunning.acquire());
    const LogView oAnswer = call({"zetcmd=progress", "updateid=42"});
    EXPECT_EQ(3073, oAnswer.status());
    EXPECT_EQ("42", oAnswer.attr("/BundleLog", "update-id").value_or(""));
    EXPECT_FALSE(oAnswer.attr("/BundleLog/BundleSettings", "log-target"));

    // An id without a log of its own falls back to the running log.
    const LogView oFallback = call({"zetcmd=progress", "updateid=43"});
    EXPECT_EQ("live", oFallback.attr("/BundleLog", "update-id").value_or(""));
    EXPECT_EQ("40", oFallback.attr("/BundleLog/Progress", "value").value_or(""));
    EXPECT_FALSE(oFallback.attr("/BundleLog/BundleSettings/Bundle", "stable"));
}

TEST_F(ProgressE2ETest, UnstableLogWhileTheUpdateHoldsTheLockIsAnsweredUnchanged) {
    ASSERT_EQ(0, runShell("mkdir -p /var/tmp/zipLIVE01"));
    writeFile(kRunningLog, kRunningText);
    writeFile(kInitScript, "#!/bin/sh\n", 0500);
    ExclusiveUpdateLock oRunning;
    ASSERT_TRUE(oRunning.acquire());
    const LogView oAnswer = call({"zetcmd=progress"});
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_EQ("40", oAnswer.attr("/BundleLog/Progress", "value").value_or(""));
    EXPECT_EQ(kRunningText, readFile(kRunningLog));
    EXPECT_TRUE(pathExists("/var/tmp/zipLIVE01"));
    EXPECT_TRUE(pathExists(kInitScript));
}

// Nobody holds the lock while the log says packages are running: the update was interrupted. Its
// log is the only record of what ran, so it is answered as it stands and kept for resume.
TEST_F(ProgressE2ETest, InterruptedUpdateIsAnsweredAsSuchAndKeptWithEverythingItNeeds) {
    ASSERT_EQ(0, runShell("mkdir -p /var/tmp/zipLIVE01 && touch /var/tmp/zipLIVE01/bundle.xml"));
    writeFile(kRunningLog, kRunningText);
    writeFile(kInitScript, "#!/bin/sh\n", 0500);
    for (const char* pszId : {"updateid=live", "updateid=unknown", ""}) {
        SCOPED_TRACE(pszId);
        const LogView oAnswer = call({"zetcmd=progress", pszId});
        EXPECT_EQ(3089, oAnswer.status());
        EXPECT_EQ("4", oAnswer.attr("/BundleLog/SMStatus", "state").value_or(""));
        EXPECT_EQ("Unable to resume update after reboot.", oAnswer.text("/BundleLog/SMStatus"));
        EXPECT_EQ("40", oAnswer.attr("/BundleLog/Progress", "value").value_or(""));
        EXPECT_EQ("live", oAnswer.attr("/BundleLog", "update-id").value_or(""));
    }
    EXPECT_EQ(kRunningText, readFile(kRunningLog)) << "the answer's status is not written back";
    EXPECT_TRUE(pathExists("/var/tmp/zipLIVE01/bundle.xml"));
    EXPECT_TRUE(pathExists(kInitScript));
    EXPECT_FALSE(pathExists(kLockFile));
    EXPECT_TRUE(SandboxRecords::lines(SandboxRecords::registrationStub()).empty());

    EXPECT_EQ(0, call({"zetcmd=clean"}).status()) << "clean discards it";
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_FALSE(pathExists("/var/tmp/zipLIVE01"));
    EXPECT_EQ(3080, call({"zetcmd=progress"}).status());
}

// Every update is refused while such a file is there, so it is not "nothing in progress".
TEST_F(ProgressE2ETest, UnparseableLogAnswersAFailureThatNamesClean) {
    struct Case {
        const char* pszName;
        std::string sFile;
        std::vector<std::string> oArgs;
    } aCases[] = {
        {"running log", kRunningLog, {"zetcmd=progress"}},
        {"log of the update asked for", storedLog("x1"), {"zetcmd=progress", "updateid=x1"}},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        writeFile(oCase.sFile, "<BundleLog><SMStatus result=\"0\"");
        kivo_test::LogCapture oLog;
        const LogView oAnswer = call(oCase.oArgs);
        EXPECT_EQ(3079, oAnswer.status());
        EXPECT_TRUE(oLog.has(1, "cannot be parsed; zetcmd=clean removes it")) << oLog.all();
        EXPECT_EQ("<BundleLog><SMStatus result=\"0\"", readFile(oCase.sFile));
        runShell("rm -f /var/log/*.xml");
    }
}

TEST_F(ProgressE2ETest, LogTargetGetsTheSameElement) {
    writeFile(
        storedLog("7"),
        "<BundleLog update-id=\"7\"><SMStatus result=\"0\"/><BundleSettings log-target=\"x\"/></BundleLog>");
    const std::string sCopy = m_oDir.path() + "/progress.xml";
    const std::optional<std::string> oAnswer =
        sendCmd({"zetcmd=progress", "updateid=7", "logtarget=" + sCopy});
    ASSERT_TRUE(oAnswer.has_value());
    const std::string sCopyText = readFile(sCopy);
    EXPECT_EQ(0u, sCopyText.find("<?xml"));
    EXPECT_NE(std::string::npos, sCopyText.find(*oAnswer)) << sCopyText;

    const LogView oFailed = call({"zetcmd=progress", "logtarget=/nonexistent/dir/p.xml"});
    EXPECT_EQ(3079, oFailed.status());
}

TEST_F(ProgressE2ETest, InvalidUpdateIdIsRefused) {
    writeFile("/var/log/passwd.xml", "<BundleLog><SMStatus result=\"0\"/></BundleLog>");
    EXPECT_EQ(3079, call({"zetcmd=progress", "updateid=../log/passwd"}).status());
    EXPECT_EQ(3079, call({"zetcmd=progress", "updateid=BAUpdate"}).status());
}

// A reader in another process sees the old or the new log, never a part of one.
TEST_F(ProgressE2ETest, SecondProcessAlwaysGetsAWellFormedAnswerWhileAnUpdateRuns) {
    BundleBuilder oBundle = bundle();
    for (int i = 0; i < 6; ++i) oBundle.xup("PKG" + std::to_string(i), 0, "sleep 0.2\nexit 0");
    oBundle.write();
    std::atomic<bool> bDone{false};
    std::thread oUpdate([&] {
        sendCmd({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u",
                 "updateid=watched"});
        bDone = true;
    });
    int nAnswers = 0;
    int nRunning = 0;
    std::vector<std::string> oBad;
    while (!bDone) {
        const LauncherResult oResult = runLauncher({"kivo", "zetcmd=progress", "updateid=watched"});
        const LogView oAnswer(oResult.sOutput);
        ++nAnswers;
        if (!oResult.bExited || !oAnswer.wellFormed()) oBad.push_back(oResult.sOutput);
        if (oAnswer.has("/BundleLog/Progress")) ++nRunning;
    }
    oUpdate.join();
    EXPECT_TRUE(oBad.empty()) << oBad.size() << " of " << nAnswers
                              << " answers malformed, first: " << oBad.front();
    EXPECT_GT(nRunning, 0) << "no answer saw the update running (" << nAnswers << " answers)";
    EXPECT_EQ(0, LogView::ofFile(storedLog("watched")).status());
}

}  // namespace
}  // namespace e2e
