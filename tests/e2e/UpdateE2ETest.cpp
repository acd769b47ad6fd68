// The function "update" through kivo_sendCmd, in the sandbox.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "functions/ExclusiveUpdateLock.h"
#include "support/LogCapture.h"
#include "vocabulary/Locations.h"

namespace e2e {
namespace {

// Runs bundle updates end to end and checks what they leave behind. A test builds a bundle of stub
// packages whose exit codes it picks, sends the function through call, and compares the answer's
// status with the traces on disk: the running log, the stored log, the lock file, the init script,
// and the recorded package runs, reboots and notifications. Those traces are shared and pile up
// within a test, so tables of cases that reboot or leave logs clean up at the start of an
// iteration. An update that waits for a reboot keeps its running log, and a pending log makes the
// following update answer 3077.
class UpdateE2ETest : public E2ETest {
protected:
    // Extras go behind the four base parameters, so a test adds options such as updateid or reboot
    // without restating the bundle location. The zip tests do not use this, because they pass
    // bundlepackage instead of bundlepath and bundle.
    std::vector<std::string> updateArgs(const BundleBuilder& oBundle,
                                        const std::vector<std::string>& oExtra = {}) const {
        std::vector<std::string> oArgs = {"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                          "bundle=bundle.xml", "zetusrinfo=admin@console"};
        oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
        return oArgs;
    }
    // The message must stand between two tabs, so a search for cm.bundle.update does not also
    // count cm.bundle.beginUpdate. A line adds at most one to the count, however often the message
    // occurs in it.
    int countNotifications(const std::string& sMessage) const {
        int nCount = 0;
        for (const std::string& sLine : notifications())
            nCount += sLine.find("\t" + sMessage + "\t") != std::string::npos;
        return nCount;
    }
};

// The packages exit with 0 and 3, yet the overall status is 0 and both packages are complete: exit
// code 3 does not count as a failure here, unlike 1, and asks for no reboot, unlike 2.
TEST_F(UpdateE2ETest, SuccessWithUpdateIdLeavesTheLogUnderThatId) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).xup("NIC", 3).write();
    const LogView oAnswer = call(updateArgs(oBundle, {"updateid=job-1"}));
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_EQ("2", oAnswer.attr("/BundleLog/SMStatus", "state").value_or(""));
    EXPECT_EQ("job-1", oAnswer.attr("/BundleLog", "update-id").value_or(""));
    EXPECT_EQ(2, oAnswer.count("/BundleLog/Package/Status[@state='complete']"));
    EXPECT_FALSE(oAnswer.attr("/BundleLog/BundleSettings", "log-target")) << "internal attributes stay out";
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "NIC -q"}), runs());

    // A finished update with an id moves from the running name to the stored one. What served the
    // run, the Progress element and the stable attribute, must be gone from the stored log.
    EXPECT_FALSE(pathExists(kRunningLog));
    const LogView oStored = LogView::ofFile(storedLog("job-1"));
    EXPECT_EQ(0, oStored.status());
    EXPECT_FALSE(oStored.has("/BundleLog/Progress"));
    EXPECT_FALSE(oStored.attr("/BundleLog/BundleSettings/Bundle", "stable"));
    EXPECT_FALSE(pathExists(kLockFile));
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_TRUE(SandboxRecords::lines("reboot").empty());
    EXPECT_EQ(1, countNotifications("cm.bundle.beginUpdate"));
    EXPECT_EQ(1, countNotifications("cm.bundle.completeUpdate"));
}

// Without an updateid there is no name to store the log under, so the log directory must end up
// empty and the file named by logtarget is the copy that remains.
TEST_F(UpdateE2ETest, SuccessWithoutUpdateIdDeletesTheLogAndWritesTheUserCopy) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    const std::string sCopy = m_oDir.path() + "/copy.xml";
    const LogView oAnswer = call(updateArgs(oBundle, {"logtarget=" + sCopy}));
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_FALSE(pathExists(kRunningLog));
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(logDirectory().empty()) << "left in /var/log: " << logDirectory().front();
    const std::string sCopyText = readFile(sCopy);
    // A position of 0 means the copy begins with the XML declaration, with nothing written before
    // it.
    EXPECT_EQ(0u, sCopyText.find("<?xml")) << sCopyText;
    const LogView oCopy(sCopyText);
    EXPECT_EQ(0, oCopy.status());
    EXPECT_FALSE(oCopy.attr("/BundleLog/BundleSettings", "log-target"));
}

// BIOS exits with 2, which alone would give 3073. With reboot=true the answer becomes 3082, the
// service is installed, and the update stays open for the resume instead of being completed.
TEST_F(UpdateE2ETest, RebootNeededAndAllowedInstallsServiceAndRestarts) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xup("NIC", 0).write();
    kivo_test::LogCapture oLog;
    // Declared outside the inner block so that the answer outlives the reboot guard, which is in
    // force for this one call and not for the checks below.
    LogView oAnswer("");
    {
        RebootStubAllowed oReboot;
        oAnswer = call(updateArgs(oBundle, {"updateid=r1", "reboot=true"}));
    }
    EXPECT_EQ(3082, oAnswer.status()) << "3073 with reboot true reads as rebooting";
    EXPECT_EQ(std::vector<std::string>{""}, SandboxRecords::lines("reboot"));
    EXPECT_EQ(std::vector<std::string>{SandboxRecords::addLine()},
              SandboxRecords::lines(SandboxRecords::registrationStub()));
    struct stat oStat;
    ASSERT_EQ(0, ::stat(kInitScript.c_str(), &oStat));
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the check demands
    // exactly read and execute for the owner and nothing else.
    EXPECT_EQ(0500u, oStat.st_mode & 07777);
    EXPECT_TRUE(oLog.contains({"VornService::install", "kivo zetcmd=resume updateid=r1"}));

    // The log stays for the resume, uncleaned.
    const LogView oPending = LogView::ofFile(kRunningLog);
    // The pending log already counts the coming restart. It holds the same 3082 as the answer,
    // while the lock file is gone and no completion has been notified.
    EXPECT_EQ("1", oPending.attr("/BundleLog/rebootCount", "rebootCount").value_or(""));
    EXPECT_EQ(3082, oPending.status());
    EXPECT_FALSE(pathExists(storedLog("r1")));
    EXPECT_FALSE(pathExists(kLockFile));
    EXPECT_EQ(0, countNotifications("cm.bundle.completeUpdate"));
}

// The same exit code 2 as in the test above, but without reboot=true: the status stays 3073, no
// service is installed, and the update counts as finished, with a stored log and one completion
// notice.
TEST_F(UpdateE2ETest, RebootNeededButNotAllowedFinishesTheUpdate) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).write();
    const LogView oAnswer = call(updateArgs(oBundle, {"updateid=r2"}));
    EXPECT_EQ(3073, oAnswer.status());
    EXPECT_FALSE(oAnswer.has("/BundleLog/Progress"));
    EXPECT_TRUE(SandboxRecords::lines("reboot").empty());
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_EQ(3073, LogView::ofFile(storedLog("r2")).status());
    EXPECT_EQ(1, countNotifications("cm.bundle.completeUpdate"));
}

// The exit codes are 2, 1 and 0, so a reboot is due when BAD fails. The option continueonfailure
// decides whether NIC still runs, and reboot decides whether the machine restarts despite the
// failure.
TEST_F(UpdateE2ETest, RebootNeededWithFailures) {
    struct Case {
        const char* pszName;
        std::vector<std::string> oOptions;
        int nStatus;
        bool bReboot;
        std::vector<std::string> oRuns;
    };
    // Continuing past the failure gives 3085 and three runs. Stopping there gives two runs, with
    // 3072 when the reboot is allowed and 3084 when it is not.
    const Case aCases[] = {
        {"reboot, continue on failure",
         {"reboot=true", "continueonfailure=true"},
         3085,
         true,
         {"BIOS -q", "BAD -q", "NIC -q"}},
        {"reboot, stop at the failure", {"reboot=true"}, 3072, true, {"BIOS -q", "BAD -q"}},
        {"no reboot", {"reboot=false"}, 3084, false, {"BIOS -q", "BAD -q"}},
    };
    int nIndex = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        // Run records add up over calls, and a case that reboots leaves its running log. Without
        // this cleanup the next case would see old runs and could be refused with 3077 instead of
        // running its packages.
        runShell("rm -f " + shellQuote(m_sRuns) + " /var/log/*.xml /etc/init.d/qsm_ux_bundleapp");
        SandboxRecords::clear();
        BundleBuilder oBundle = bundle("bundle" + std::to_string(nIndex++));
        oBundle.xup("BIOS", 2).xup("BAD", 1).xup("NIC", 0).write();
        RebootStubAllowed oReboot;
        const LogView oAnswer = call(updateArgs(oBundle, oCase.oOptions));
        EXPECT_EQ(oCase.nStatus, oAnswer.status());
        EXPECT_EQ(oCase.oRuns, runs());
        EXPECT_EQ(oCase.bReboot, !SandboxRecords::lines("reboot").empty());
        EXPECT_EQ(oCase.bReboot, pathExists(kRunningLog)) << "only a started reboot leaves the running log";
    }
}

// An earlier update that ended without being tidied up must not block a new one. The new update
// removes the old log, the extraction directory it names and the leftover service, then runs
// normally.
TEST_F(UpdateE2ETest, StaleUnstableLogIsRemovedWithItsExtractionDirectoryAndService) {
    const std::string sStaleDir = "/var/tmp/zipSTALE1";
    ASSERT_EQ(0, runShell("mkdir -p " + sStaleDir + " && touch " + sStaleDir + "/bundle.xml"));
    // The attribute stable="false" sets this log apart from a pending one, bundle-path points at
    // the directory created above, and bundle-package tells that the bundle came from an archive.
    writeFile(
        kRunningLog,
        "<?xml version=\"1.0\"?>\n<BundleLog update-id=\"old\"><SMStatus result=\"0\">Success</SMStatus>"
        "<BundleSettings bundle-path=\"" +
            sStaleDir +
            "\"><Bundle stable=\"false\"/><UserInfo/>"
            "<BundlePackage bundle-package=\"/media/old.zip\"/></BundleSettings></BundleLog>\n");
    writeFile(kInitScript, "#!/bin/sh\n", 0500);
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    const LogView oAnswer = call(updateArgs(oBundle, {"updateid=new"}));
    EXPECT_EQ(0, oAnswer.status());
    EXPECT_FALSE(pathExists(sStaleDir));
    EXPECT_FALSE(pathExists(kInitScript));
    // One removal and no addition: the old service is unregistered, and the new update, whose
    // package exits with 0, has no reason to install another.
    EXPECT_EQ(std::vector<std::string>{SandboxRecords::delLine()},
              SandboxRecords::lines(SandboxRecords::registrationStub()));
    EXPECT_TRUE(pathExists(storedLog("new")));
    EXPECT_FALSE(pathExists(storedLog("old")));
}

// This log has no stable="false" and carries 3082 with a reboot count of 1, the state an update
// leaves while it waits for its resume. A new update must not replace it.
TEST_F(UpdateE2ETest, StablePendingLogRefusesTheUpdateAndStaysUntouched) {
    const std::string sPending =
        "<?xml version=\"1.0\"?>\n<BundleLog update-id=\"pending\"><SMStatus result=\"3082\"/>"
        "<BundleSettings bundle-path=\"/media/x/\" reboot=\"true\"><Bundle bundle=\"bundle.xml\"/><UserInfo/>"
        "</BundleSettings><rebootCount rebootCount=\"1\"/></BundleLog>\n";
    writeFile(kRunningLog, sPending);
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    const LogView oAnswer = call(updateArgs(oBundle, {"updateid=other"}));
    EXPECT_EQ(3077, oAnswer.status());
    EXPECT_EQ("System update is in progress.", oAnswer.text("/BundleLog/SMStatus"));
    // Compared as whole text, so even rewriting the log with equivalent XML would fail. The
    // refused update must still remove its own lock file and store nothing under its id.
    EXPECT_EQ(sPending, readFile(kRunningLog));
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(pathExists(kLockFile));
    EXPECT_FALSE(pathExists(storedLog("other")));
}

// A child process holds the lock, so the call meets a holder other than itself. One pipe tells the
// parent that the lock is taken, the other tells the child when to leave.
TEST_F(UpdateE2ETest, LockHeldByAnotherProcessAnswersInProgressAtOnce) {
    int aReady[2];
    int aRelease[2];
    ASSERT_EQ(0, ::pipe(aReady));
    ASSERT_EQ(0, ::pipe(aRelease));
    const pid_t nPid = ::fork();
    ASSERT_GE(nPid, 0);
    // The child reports the outcome of acquire and then blocks until it is released. It leaves
    // through _exit, so it runs neither the rest of the test nor the exit handlers and buffered
    // output inherited from the parent.
    if (nPid == 0) {
        ExclusiveUpdateLock oLock;
        const char c = oLock.acquire() ? 'y' : 'n';
        (void)!::write(aReady[1], &c, 1);
        char cGo;
        (void)!::read(aRelease[0], &cGo, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried to take the lock. Without this wait the update could start
    // first and find the lock free.
    ASSERT_EQ(1, ::read(aReady[0], &c, 1));
    ASSERT_EQ('y', c);

    writeFile(kRunningLog, "<BundleLog><SMStatus result=\"0\"/></BundleLog>");
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    const LogView oAnswer = call(updateArgs(oBundle, {"updateid=blocked"}));
    EXPECT_EQ(3077, oAnswer.status());
    EXPECT_TRUE(runs().empty());
    EXPECT_EQ("<BundleLog><SMStatus result=\"0\"/></BundleLog>", readFile(kRunningLog));
    EXPECT_TRUE(pathExists(kLockFile)) << "the other holder's lock file is left alone";

    // A byte has to be sent, because the child inherited the write end of this pipe too and would
    // not see end of file if the parent merely closed its own. Then waitpid collects the child.
    ASSERT_EQ(1, ::write(aRelease[1], "g", 1));
    int nStatus = 0;
    ::waitpid(nPid, &nStatus, 0);
    for (int h : {aReady[0], aReady[1], aRelease[0], aRelease[1]}) ::close(h);
}

TEST_F(UpdateE2ETest, ParameterErrorsAnswerTheirStatusAndLeaveNoRunningLog) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    const std::string sDir = oBundle.directory();
    struct Case {
        const char* pszName;
        std::vector<std::string> oArgs;
        int nStatus;
    };
    // A definition missing from an existing bundle directory gives 3081. If the directory itself
    // is gone, the answer is 3079, the same as for an absent parameter or an unusable log target.
    const Case aCases[] = {
        {"no zetusrinfo", {"zetcmd=update", "bundlepath=" + sDir, "bundle=bundle.xml"}, 3079},
        {"no bundle", {"zetcmd=update", "bundlepath=" + sDir, "zetusrinfo=u"}, 3079},
        {"no bundlepackage", {"zetcmd=update", "zetusrinfo=u"}, 3079},
        {"no bundle.xml",
         {"zetcmd=update", "bundlepath=" + sDir, "bundle=missing.xml", "zetusrinfo=u"},
         3081},
        {"bundle directory gone",
         {"zetcmd=update", "bundlepath=" + sDir + "/gone", "bundle=bundle.xml", "zetusrinfo=u"},
         3079},
        {"log target directory gone",
         {"zetcmd=update", "bundlepath=" + sDir, "bundle=bundle.xml", "zetusrinfo=u",
          "logtarget=/nonexistent/x.xml"},
         3079},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        const LogView oAnswer = call(oCase.oArgs);
        EXPECT_EQ(oCase.nStatus, oAnswer.status());
        EXPECT_FALSE(pathExists(kRunningLog));
        EXPECT_FALSE(pathExists(kLockFile));
    }
    EXPECT_TRUE(runs().empty());
}

// A definition that cannot be used is a failure, never an empty bundle that succeeded: 3081 when
// there is no readable definition, else 3079, with a line saying what is wrong with the file. The
// same for validate.
TEST_F(UpdateE2ETest, BrokenDefinitionsFailClearly) {
    // The 100000 elements are opened and never closed, which makes a file of about 300 kB that is
    // nothing but nesting.
    std::string sDeep = "<SoftwareBundle>";
    for (int i = 0; i < 100000; ++i) sDeep += "<a>";
    // Entity a0 holds 10 characters and each later one refers ten times to the one before: a1
    // gives 100, a2 gives 1000, and a9 would give 10 to the power of 10. The file stays small, and
    // the size would appear only on expansion.
    std::string sEntities = "<?xml version=\"1.0\"?>\n<!DOCTYPE SoftwareBundle [<!ENTITY a0 \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i) {
        sEntities += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) sEntities += "&a" + std::to_string(i - 1) + ";";
        sEntities += "\">";
    }
    sEntities +=
        "]>\n<SoftwareBundle><Contents><Package releaseID=\"BIOS\" path=\"BIOS.BIN\" "
        "installparams=\"&a9;\"/></Contents></SoftwareBundle>\n";
    struct Case {
        const char* pszName;
        std::string sSetUp;   // shell commands run in the bundle directory
        std::string sBundle;  // the bundle parameter
        int nStatus;
        const char* pszLogged;
    } aCases[] = {
        {"malformed", "printf '<SoftwareBundle><Contents></Bundle>' > b.xml", "b.xml", 3079,
         "is not well-formed"},
        {"truncated", "head -c 60 bundle.xml > b.xml", "b.xml", 3079, "is not well-formed"},
        {"empty", ": > b.xml", "b.xml", 3079, "is not well-formed"},
        {"not XML", "printf 'PK\\003\\004 binary' > b.xml", "b.xml", 3079, "is not well-formed"},
        {"wrong root", "printf '<XUPPath><Package releaseID=\"BIOS\"/></XUPPath>' > b.xml", "b.xml", 3079,
         "has the root element |XUPPath|"},
        {"100000 levels deep", "", "deep.xml", 3079, "is not well-formed"},
        {"entity bomb", "", "entities.xml", 3079, "is not well-formed"},
        {"declared entity",
         "printf '<!DOCTYPE SoftwareBundle [<!ENTITY x \"y\">]><SoftwareBundle><Contents/></SoftwareBundle>' "
         "> "
         "b.xml",
         "b.xml", 3079, "declares entities"},
        {"FIFO", "mkfifo b.xml", "b.xml", 3081, "is not a regular file"},
        {"directory", "mkdir b.xml", "b.xml", 3081, "is not a regular file"},
        {"empty name", "", "", 3081, "is not a regular file"},
        {"outside the bundle", "", "../../../../../../etc/passwd", 3081, "lies outside the bundle directory"},
        {"link to outside", "ln -s /etc/passwd b.xml", "b.xml", 3081, "lies outside the bundle directory"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        // The loop variable is a reference into the array, so the pointer difference is the case's
        // index and the directories are named broken-0 to broken-12. With a copy the subtraction
        // would be meaningless.
        BundleBuilder oBundle = bundle(std::string("broken-") + std::to_string(&oCase - aCases));
        oBundle.xup("BIOS", 0).write();
        writeFile(oBundle.directory() + "/deep.xml", sDeep);
        writeFile(oBundle.directory() + "/entities.xml", sEntities);
        // Runs after write(), because the truncated case cuts its b.xml out of the finished
        // bundle.xml. Cases with an empty command use a file written above or need none.
        if (!oCase.sSetUp.empty()) {
            ASSERT_EQ(0, runShell("cd " + shellQuote(oBundle.directory()) + " && " + oCase.sSetUp));
        }
        for (const char* pszFunction : {"zetcmd=update", "zetcmd=validate"}) {
            SCOPED_TRACE(pszFunction);
            kivo_test::LogCapture oLog;
            const LogView oAnswer = call({pszFunction, "bundlepath=" + oBundle.directory(),
                                          "bundle=" + oCase.sBundle, "zetusrinfo=u", "updateid=broken"});
            EXPECT_EQ(oCase.nStatus, oAnswer.status());
            EXPECT_TRUE(oLog.has(1, oCase.pszLogged)) << oLog.all();
        }
        // Read after both calls, so the validate that came second has not left another status
        // under the id. The log of the previous case is replaced too: when the FIFO case is
        // reached, 3079 has to turn into 3081.
        EXPECT_EQ(oCase.nStatus, LogView::ofFile(storedLog("broken")).status());
        EXPECT_FALSE(pathExists(kRunningLog));
    }
    EXPECT_TRUE(runs().empty());
    // Two cases point at this file, one by a relative path and one by a link, and its beginning
    // must still be intact after update and validate.
    EXPECT_EQ("root:", readFile("/etc/passwd").substr(0, 5));
}

TEST_F(UpdateE2ETest, TruncatedDefinitionInsideAZipFailsAndLeavesNoExtractionDirectory) {
    BundleBuilder oBundle = bundle("zipped");
    oBundle.xup("BIOS", 0).write();
    // Goes through a temporary file because the shell empties a redirection target before head
    // starts; writing straight to bundle.xml would leave it empty instead of cut at 50 bytes. The
    // zip is packed afterwards and so contains the cut definition.
    ASSERT_EQ(0, runShell("cd " + shellQuote(oBundle.directory()) +
                          " && head -c 50 bundle.xml > t && mv t bundle.xml"));
    const std::string sZip = m_oDir.path() + "/truncated.zip";
    oBundle.zip(sZip);
    for (const char* pszFunction : {"zetcmd=update", "zetcmd=validate"}) {
        SCOPED_TRACE(pszFunction);
        kivo_test::LogCapture oLog;
        EXPECT_EQ(3079, call({pszFunction, "bundlepackage=" + sZip, "zetusrinfo=u"}).status());
        EXPECT_TRUE(oLog.has(1, "is not well-formed")) << oLog.all();
    }
    EXPECT_TRUE(runs().empty());
    // If nothing matches, the pattern reaches ls unexpanded and ls fails, which the negation turns
    // into 0. One leftover directory makes the command return nonzero.
    EXPECT_EQ(0, runShell("! ls -d /var/tmp/zip* 2>/dev/null"));
}

// No bundle is named at all, but the id is valid, so the failure is still stored under it and can
// be looked up later.
TEST_F(UpdateE2ETest, FailedUpdateWithIdLeavesItsLogUnderTheId) {
    const LogView oAnswer = call({"zetcmd=update", "updateid=broken", "zetusrinfo=u"});
    EXPECT_EQ(3079, oAnswer.status());
    EXPECT_FALSE(pathExists(kRunningLog));
    EXPECT_EQ(3079, LogView::ofFile(storedLog("broken")).status());
}

// With a NAME_MAX of 255 the id is "fw-" plus 248 letters, 251 bytes in all, and ".xml" brings the
// file name to exactly 255. One more letter would make 256.
TEST_F(UpdateE2ETest, LongestAcceptedUpdateIdKeepsItsLogAndLaterUpdatesRun) {
    // The stored log "<id>.xml" takes the whole file-name limit.
    const std::string sId = "fw-" + std::string(NAME_MAX - 4 - 3, 'x');
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    // The second round stores its log over the first one of the same name, and the directory must
    // still hold that single file.
    for (int nRun = 1; nRun <= 2; ++nRun) {
        SCOPED_TRACE(nRun);
        EXPECT_EQ(0, call(updateArgs(oBundle, {"updateid=" + sId})).status());
        EXPECT_EQ(std::vector<std::string>{sId + ".xml"}, logDirectory());
        EXPECT_EQ(0, LogView::ofFile(storedLog(sId)).status());
    }
    const LogView oProgress = call({"zetcmd=progress", "updateid=" + sId});
    EXPECT_EQ(0, oProgress.status());
    EXPECT_EQ(sId, oProgress.attr("/BundleLog", "update-id").value_or(""));
    EXPECT_EQ(0, call(updateArgs(oBundle, {"updateid=next"})).status());
    // One byte more is refused before anything runs.
    EXPECT_EQ(3079, call(updateArgs(oBundle, {"updateid=" + sId + "y"})).status());
    EXPECT_EQ((std::vector<std::string>{sId + ".xml", "next.xml"}), logDirectory());
    // Two runs from the loop and one for the id "next". The refused id adds none.
    EXPECT_EQ(3u, runs().size());
}

TEST_F(UpdateE2ETest, FinalLogThatCannotBeStoredIsNoSuccessAndBlocksNoLaterUpdate) {
    struct Case {
        const char* pszName;
        int nPackageExit;
        int nStatus;  // of the answer, the history and the log left behind
    };
    // An update that would have answered 0 or 3073 turns into 3079 when its log cannot be stored.
    // A package failure keeps its own 3072, so the storage problem does not hide it.
    const Case kCases[] = {
        {"success", 0, 3079},
        {"reboot required, reboots not allowed", 2, 3079},
        {"package failed", 1, 3072},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The previous case left a directory with content among the logs, so a plain file removal
        // would not be enough.
        for (const std::string& sName : logDirectory()) std::filesystem::remove_all("/var/log/" + sName);
        // Emptied for each case so that the loop over the history below does not meet copies from
        // an earlier case with another status.
        std::filesystem::remove_all(kivo_history::kDirectory);
        // A directory in the stored log's place: the finished log cannot be renamed there.
        std::filesystem::create_directories(storedLog("busy") + "/inside");
        BundleBuilder oBundle = bundle();
        oBundle.xup("BIOS", c.nPackageExit).write();
        const LogView oAnswer = call(updateArgs(oBundle, {"updateid=busy"}));
        EXPECT_EQ(c.nStatus, oAnswer.status());
        for (const auto& oEntry : std::filesystem::directory_iterator(kivo_history::kDirectory)) {
            EXPECT_EQ(c.nStatus, LogView::ofFile(oEntry.path().string()).status()) << "the history's copy";
        }
        // The log stays under its running name, as an update that ended, not one waiting.
        const LogView oLeft = LogView::ofFile(kRunningLog);
        EXPECT_EQ(c.nStatus, oLeft.status());
        // This mark is what lets the next update clear the log away. Without it the log would look
        // like one waiting for a resume, and the update below would answer 3077.
        EXPECT_EQ("false", oLeft.attr("/BundleLog/BundleSettings/Bundle", "stable").value_or(""));
        BundleBuilder oNext = bundle();
        oNext.xup("NIC", 0).write();
        EXPECT_EQ(0, call(updateArgs(oNext, {"updateid=next"})).status()) << "the next update runs";
        EXPECT_FALSE(pathExists(kRunningLog));
    }
}

TEST_F(UpdateE2ETest, InvalidUpdateIdIsRefusedBeforeAnyFileIsTouched) {
    // The id "../log/victim" with ".xml" appended to it leads from /var/log back to this file, so
    // its content shows whether such an id was ever used as a path.
    writeFile("/var/log/victim.xml", "keep");
    // An accepted update would remove an unstable log like this one. Its survival shows that the
    // id is checked before that cleanup.
    writeFile(kRunningLog,
              "<BundleLog><SMStatus result=\"0\"/><BundleSettings><Bundle "
              "stable=\"false\"/></BundleSettings></BundleLog>");
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    const char* const aIds[] = {"", ".", "..", "../log/victim", "a/b", "a\\b", "tab\tid", "BAUpdate"};
    for (const char* pszId : aIds) {
        SCOPED_TRACE(std::string("updateid |") + pszId + "|");
        kivo_test::LogCapture oLog;
        const LogView oAnswer = call(updateArgs(oBundle, {std::string("updateid=") + pszId}));
        EXPECT_EQ(3079, oAnswer.status());
        EXPECT_TRUE(oLog.contains({"refusing updateid"}));
    }
    EXPECT_TRUE(runs().empty());
    EXPECT_EQ("keep", readFile("/var/log/victim.xml"));
    EXPECT_TRUE(pathExists(kRunningLog)) << "the unstable log must not be touched either";
    EXPECT_FALSE(pathExists(kLockFile));
}

// The option preinstallenv=true outweighs an explicit notify=true.
TEST_F(UpdateE2ETest, PreinstallEnvironmentSendsNoNotifications) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    EXPECT_EQ(0, call(updateArgs(oBundle, {"preinstallenv=true", "notify=true"})).status());
    EXPECT_TRUE(notifications().empty());
    // The counts below belong to this call alone, since the first one sent nothing. They also show
    // that notify=true brings the cm.bundle.update message.
    EXPECT_EQ(0, call(updateArgs(oBundle, {"notify=true"})).status());
    EXPECT_EQ(1, countNotifications("cm.bundle.beginUpdate"));
    EXPECT_EQ(1, countNotifications("cm.bundle.update"));
}

TEST_F(UpdateE2ETest, RestartParametersBecomeTheServiceCommandLine) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).write();
    struct Case {
        std::vector<std::string> oExtra;
        std::string sCommandLine;
    };
    // Given restart-params are used word for word. Otherwise the command line is the plain resume,
    // followed by the updateid if there is one. The bars mark both ends, so the plain form cannot
    // match a line that goes on with an id.
    const Case aCases[] = {
        {{"restart-params=kivo zetcmd=resume dbglevel=9"}, "|kivo zetcmd=resume dbglevel=9|"},
        {{}, "|kivo zetcmd=resume|"},
        {{"updateid=77"}, "|kivo zetcmd=resume updateid=77|"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.sCommandLine);
        // The previous case ended in a reboot and left its log pending, which would make this
        // update answer 3077.
        runShell("rm -f /var/log/*.xml");
        std::vector<std::string> oExtra = oCase.oExtra;
        oExtra.push_back("reboot=true");
        kivo_test::LogCapture oLog;
        RebootStubAllowed oReboot;
        EXPECT_EQ(3082, call(updateArgs(oBundle, oExtra)).status());
        EXPECT_TRUE(oLog.contains({"VornService::install", "command line " + oCase.sCommandLine}));
    }
}

// Lowers this process's limit of open files for one scope.
class FileLimit {
public:
    // Changes the soft limit and keeps the hard one, because an unprivileged process may raise its
    // soft limit again only up to the hard limit. The old values are read first for the destructor
    // to restore.
    explicit FileLimit(rlim_t nSoft) {
        ::getrlimit(RLIMIT_NOFILE, &m_oOld);
        struct rlimit oLow = m_oOld;
        oLow.rlim_cur = nSoft;
        m_bSet = ::setrlimit(RLIMIT_NOFILE, &oLow) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_oOld); }
    // A copy would have a destructor of its own and could put the old limit back while the first
    // object is still meant to hold it down.
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;
    // The constructor does not report a refused change in any other way, so the caller has to ask
    // before relying on the limit.
    bool set() const { return m_bSet; }

private:
    struct rlimit m_oOld {};
    bool m_bSet = false;
};

TEST_F(UpdateE2ETest, BundleOfMorePackagesThanTheProcessMayOpenFilesRunsThemAll) {
    const int nPackages = 48;
    BundleBuilder oBundle = bundle();
    std::vector<std::string> oExpected;
    for (int i = 0; i < nPackages; ++i) {
        const std::string sName = "P" + std::to_string(i);
        oBundle.xup(sName, 0);
        oExpected.push_back(sName + " -q");
    }
    oBundle.write();
    // The listing includes the descriptor that the iterator itself has open. With 10 entries the
    // limit below becomes 34, far too low for 48 packages if each kept a file open.
    const auto nOpen = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                     std::filesystem::directory_iterator());
    LogView oAnswer("");
    {
        // Room for what an update holds open at once, not for one file per package.
        const FileLimit oLimit(static_cast<rlim_t>(nOpen) + 24);
        // A failed assertion returns from the test, and the destructor of oLimit still restores
        // the old limit on that way out.
        ASSERT_TRUE(oLimit.set());
        oAnswer = call(updateArgs(oBundle, {"updateid=many"}));
    }
    EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
    EXPECT_EQ(nPackages, oAnswer.count("/BundleLog/Package/Status[@state='complete']"));
    EXPECT_EQ(oExpected, runs());
}

// The relocation applies to packages added after relocatedTo, here NIC alone. The call does not
// name relocation.xml, yet the one inside the archive takes effect.
TEST_F(UpdateE2ETest, ZippedBundleWithRelocationAndEveryPackageKind) {
    if (runShell("command -v rpmbuild >/dev/null") != 0) GTEST_SKIP() << "rpmbuild is not installed";
    BundleBuilder oBundle = bundle("source");
    oBundle.xup("BIOS", 0)
        .tarball("AGENT", 0)
        .rpm("TOOLS", "kivo-e2e-tools")
        .relocatedTo("moved")
        .xup("NIC", 0)
        .write();
    const std::string sZip = m_oDir.path() + "/Update Set.zip";
    oBundle.zip(sZip);
    const LogView oAnswer = call({"zetcmd=update", "bundlepackage=" + sZip, "zetusrinfo=u", "updateid=zip1"});
    EXPECT_EQ(0, oAnswer.status()) << oAnswer.xml();
    EXPECT_EQ(4, oAnswer.count("/BundleLog/Package/Status[@state='complete']"));
    EXPECT_EQ(sZip, oAnswer.attr("/BundleLog/BundleSettings/BundlePackage", "bundle-package").value_or(""));
    // The answer still names the extraction directory although it has been deleted by then, which
    // is how the test learns the path to check.
    const std::string sExtracted = oAnswer.attr("/BundleLog/BundleSettings", "bundle-path").value_or("");
    EXPECT_EQ(0u, sExtracted.find("/var/tmp/zip"));
    EXPECT_FALSE(pathExists(sExtracted)) << "the extraction directory goes with the finished update";
    EXPECT_EQ(oBundle.directory() + "/moved/NIC.BIN",
              oAnswer.attr("/BundleLog/Package[@releaseID='NIC']", "path").value_or(""))
        << "relocation.xml of the archive names a directory outside it";
    // Four packages complete but three runs are recorded: the RPM package does not write to this
    // record, and the file it installs is its evidence.
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "AGENT -a -x", "NIC -q"}), runs());
    EXPECT_EQ("installed by kivo-e2e-tools\n", readFile("/opt/kivo-test/kivo-e2e-tools/installed.txt"));
    EXPECT_TRUE(pathExists(sZip)) << "clearpackage was not given";
}

TEST_F(UpdateE2ETest, FailedExtractionLeavesNoExtractionDirectory) {
    const std::string sZip = m_oDir.path() + "/corrupt.zip";
    writeFile(sZip, "PK\x03\x04 not really an archive");
    const LogView oAnswer = call({"zetcmd=update", "bundlepackage=" + sZip, "zetusrinfo=u"});
    EXPECT_EQ(3079, oAnswer.status());
    // A nonzero result means that ls found no match, so the directory made for the failed
    // extraction is gone.
    EXPECT_NE(0, runShell("ls -d /var/tmp/zip* >/dev/null 2>&1"));
    EXPECT_FALSE(pathExists(kRunningLog));
}

TEST_F(UpdateE2ETest, DirectoryBundleWithRelocatedPackages) {
    // Without rpmbuild this test leaves out the RPM package and its check, and still covers the
    // other kinds instead of being skipped as a whole.
    const bool bRpm = runShell("command -v rpmbuild >/dev/null") == 0;
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).relocatedTo("pkgs").tarball("AGENT", 9).xup("NIC", 0);
    if (bRpm) oBundle.rpm("TOOLS", "kivo-e2e-moved");
    oBundle.write();
    // A directory bundle is given its relocation file by parameter. AGENT exits with 9, and
    // continueonfailure=true lets NIC run after it, which leads to 3085.
    const LogView oAnswer = call({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                                  "relocation=relocation.xml", "zetusrinfo=u", "continueonfailure=true"});
    EXPECT_EQ(3085, oAnswer.status()) << "the failing setup.sh";
    // The package's log entry carries the code 1, not the raw exit code 9 of its setup.
    EXPECT_EQ("1", oAnswer.attr("/BundleLog/Package[@releaseID='AGENT']/Status", "code").value_or(""));
    EXPECT_EQ(oBundle.directory() + "/pkgs/NIC.BIN",
              oAnswer.attr("/BundleLog/Package[@releaseID='NIC']", "path").value_or(""));
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "AGENT -a -x", "NIC -q"}), runs());
    if (bRpm) {
        EXPECT_TRUE(pathExists("/opt/kivo-test/kivo-e2e-moved/installed.txt"));
    }
}

}  // namespace
}  // namespace e2e
