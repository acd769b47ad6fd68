// The functions "validate" and "clean" in the sandbox.
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "functions/ExclusiveUpdateLock.h"
#include "support/LogCapture.h"

namespace e2e {
namespace {

class ValidateE2ETest : public E2ETest {};

TEST_F(ValidateE2ETest, ApplicableBundleValidatesWithoutRunningOrLogging) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 1).targetOS("LIN64").write();
    const LogView oAnswer =
        call({"zetcmd=validate", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml", "zetusrinfo=u"});
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_EQ("2", oAnswer.attr("/BundleLog/SMStatus", "state").value_or(""));
    EXPECT_EQ("", oAnswer.text("/BundleLog/SMStatus"));
    EXPECT_EQ("true", oAnswer.attr("/BundleLog/Validation", "system-supported").value_or(""));
    EXPECT_EQ("true", oAnswer.attr("/BundleLog/Validation", "os-supported").value_or(""));
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(logDirectory().empty());
    EXPECT_FALSE(pathExists(kLockFile));
}

TEST_F(ValidateE2ETest, OutcomesOfTheChecks) {
    struct Case {
        const char* pszName;
        const char* pszOS;
        bool bRemovePackage;
        std::string sBundleFile;
        int nStatus;
        std::string sText;
    };
    const Case aCases[] = {
        {"other operating system", "WIN", false, "bundle.xml", 3076,
         "Bundle does not apply to the current OS or system.  Bundle not executed."},
        {"package missing", "LIN", true, "bundle.xml", 3075,
         "Bundle references a missing update package.  Bundle not executed."},
        {"definition missing", "LIN", false, "other.xml", 3081,
         "Definition file bundle.xml missing for package."},
    };
    int nIndex = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        BundleBuilder oBundle = bundle("b" + std::to_string(nIndex++));
        oBundle.xup("BIOS", 0).targetOS(oCase.pszOS).write();
        if (oCase.bRemovePackage) ::unlink((oBundle.directory() + "/BIOS.BIN").c_str());
        const std::string sCopy = m_oDir.path() + "/copy" + std::to_string(nIndex) + ".xml";
        const LogView oAnswer = call({"zetcmd=validate", "bundlepath=" + oBundle.directory(),
                                      "bundle=" + oCase.sBundleFile, "zetusrinfo=u", "logtarget=" + sCopy});
        EXPECT_EQ(oCase.nStatus, oAnswer.status());
        EXPECT_EQ(oCase.sText, oAnswer.text("/BundleLog/SMStatus"));
        EXPECT_EQ(oCase.nStatus != 3081, pathExists(sCopy)) << "no copy after a parameter failure";
    }
    EXPECT_TRUE(logDirectory().empty());
}

TEST_F(ValidateE2ETest, ZippedBundleLeavesNoExtractionDirectory) {
    BundleBuilder oBundle = bundle("source");
    oBundle.xup("BIOS", 0).write();
    const std::string sZip = m_oDir.path() + "/b.zip";
    oBundle.zip(sZip);
    const std::string sCopy = m_oDir.path() + "/copy.xml";
    const LogView oAnswer =
        call({"zetcmd=validate", "bundlepackage=" + sZip, "zetusrinfo=u", "logtarget=" + sCopy});
    EXPECT_EQ(0, oAnswer.status());
    const std::string sExtracted = oAnswer.attr("/BundleLog/BundleSettings", "bundle-path").value_or("");
    EXPECT_EQ(0u, sExtracted.find("/var/tmp/zip"));
    EXPECT_FALSE(pathExists(sExtracted));
    EXPECT_EQ(sZip, oAnswer.attr("/BundleLog/BundleSettings/BundlePackage", "bundle-package").value_or(""));
    EXPECT_FALSE(LogView(readFile(sCopy)).attr("/BundleLog/BundleSettings", "log-target"));
    EXPECT_TRUE(logDirectory().empty());
}

TEST_F(ValidateE2ETest, HostileArchiveIsRefusedAndWritesNothingOutside) {
    BundleBuilder oBundle = bundle("source");
    oBundle.xup("BIOS", 0).write();
    ASSERT_EQ(0, ::symlink("/var/log", (oBundle.directory() + "/logs").c_str()));
    const std::string sZip = m_oDir.path() + "/evil.zip";
    ASSERT_EQ(0, runShell("cd " + shellQuote(oBundle.directory()) + " && zip -q --symlinks " +
                          shellQuote(sZip) + " bundle.xml BIOS.BIN logs"));
    kivo_test::LogCapture oLog;
    const LogView oAnswer = call({"zetcmd=validate", "bundlepackage=" + sZip, "zetusrinfo=u"});
    EXPECT_EQ(3079, oAnswer.status());
    EXPECT_TRUE(oLog.contains({"symbolic link", "logs"}));
    EXPECT_NE(0, runShell("ls -d /var/tmp/zip* >/dev/null 2>&1"));
}

class CleanE2ETest : public E2ETest {};

TEST_F(CleanE2ETest, NothingToCleanStillRemovesTheService) {
    writeFile(kInitScript, "#!/bin/sh\n", 0500);
    const LogView oAnswer = call({"zetcmd=clean"});
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_EQ("2", oAnswer.attr("/BundleLog/SMStatus", "state").value_or(""));
    EXPECT_EQ("", oAnswer.text("/BundleLog/SMStatus"));
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_FALSE(pathExists(kLockFile));
}

TEST_F(CleanE2ETest, RemovesTheRunningLogItsExtractionDirectoryAndTheStoredLog) {
    ASSERT_EQ(0, runShell("mkdir -p /var/tmp/zipOLD001 && touch /var/tmp/zipOLD001/bundle.xml"));
    writeFile(
        kRunningLog,
        "<BundleLog><SMStatus result=\"3083\"/><BundleSettings bundle-path=\"/var/tmp/zipOLD001\"><Bundle/>"
        "<UserInfo/><BundlePackage bundle-package=\"/media/b.zip\"/></BundleSettings></BundleLog>");
    writeFile(storedLog("X"), "<BundleLog/>");
    writeFile(storedLog("Y"), "<BundleLog/>");
    const std::string sCopy = m_oDir.path() + "/clean.xml";
    const std::optional<std::string> oText = sendCmd({"zetcmd=clean", "updateid=X", "logtarget=" + sCopy});
    ASSERT_TRUE(oText.has_value());
    const LogView oAnswer(*oText);
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_EQ("X", oAnswer.attr("/BundleLog", "update-id").value_or(""));
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_FALSE(pathExists("/var/tmp/zipOLD001"));
    EXPECT_FALSE(pathExists(storedLog("X")));
    EXPECT_TRUE(pathExists(storedLog("Y")));
    const std::string sCopyText = readFile(sCopy);
    EXPECT_EQ(0u, sCopyText.find("<?xml"));
    EXPECT_NE(std::string::npos, sCopyText.find(*oText));
}

TEST_F(CleanE2ETest, RunningUpdateElsewhereIsLeftAlone) {
    writeFile(kRunningLog, "<BundleLog><SMStatus result=\"0\"/></BundleLog>");
    writeFile(kInitScript, "#!/bin/sh\n", 0500);
    ExclusiveUpdateLock oRunning;
    ASSERT_TRUE(oRunning.acquire());
    const std::string sCopy = m_oDir.path() + "/clean.xml";
    const LogView oAnswer = call({"zetcmd=clean", "logtarget=" + sCopy});
    EXPECT_EQ(3077, oAnswer.status());
    EXPECT_EQ("System update is in progress.", oAnswer.text("/BundleLog/SMStatus"));
    EXPECT_TRUE(pathExists(kRunningLog));
    EXPECT_TRUE(pathExists(kInitScript));
    EXPECT_EQ(3077, LogView(readFile(sCopy)).status());
}

TEST_F(CleanE2ETest, UnreadableLogTargetAnswers3079WithoutCopy) {
    writeFile(kRunningLog, "<BundleLog><SMStatus result=\"0\"/></BundleLog>");
    const LogView oAnswer = call({"zetcmd=clean", "logtarget=/nonexistent/dir/c.xml"});
    EXPECT_EQ(3079, oAnswer.status());
    EXPECT_TRUE(pathExists(kRunningLog)) << "nothing is removed when the parameters fail";
}

TEST_F(CleanE2ETest, InvalidUpdateIdRemovesNothing) {
    writeFile(kRunningLog, "<BundleLog><SMStatus result=\"0\"/></BundleLog>");
    writeFile("/var/log/other.xml", "<BundleLog/>");
    for (const char* pszId : {"../log/other", "", "a/b"}) {
        SCOPED_TRACE(pszId);
        EXPECT_EQ(3079, call({"zetcmd=clean", std::string("updateid=") + pszId}).status());
    }
    EXPECT_TRUE(pathExists(kRunningLog));
    EXPECT_TRUE(pathExists("/var/log/other.xml"));
    EXPECT_FALSE(pathExists(kLockFile));
}

}  // namespace
}  // namespace e2e
