// What a power cut or a killed host leaves behind, and how the next call deals with it: the
// boot-time service of an update that may reboot, the order of an update's last steps, stray files
// of the library's own, failed saves and log targets that cannot be written as given.
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "functions/UpdateLeftovers.h"
#include "support/LogCapture.h"

namespace e2e {
namespace {

class LeftoversE2ETest : public E2ETest {
protected:
    std::vector<std::string> updateArgs(const BundleBuilder& oBundle,
                                        const std::vector<std::string>& oExtra = {}) const {
        std::vector<std::string> oArgs = {"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                          "bundle=bundle.xml", "zetusrinfo=u"};
        oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
        return oArgs;
    }
    // A package body that records whether the boot-time service is in place while it runs.
    std::string recordService(const std::string& sReleaseID) const {
        return "if [ -f " + kInitScript + " ]; then echo '" + sReleaseID + " service' >> " +
               shellQuote(m_sRuns) + "; fi\nexit 0";
    }
};

// With reboot=true the service is in place from the first package on, registered once, and goes
// when the update ends; without it there is never one.
TEST_F(LeftoversE2ETest, RebootAllowedKeepsTheServiceInPlaceWhilePackagesRun) {
    for (const bool bReboot : {true, false}) {
        SCOPED_TRACE(bReboot ? "reboot=true" : "reboot=false");
        runShell("rm -f " + shellQuote(m_sRuns));
        SandboxRecords::clear();
        BundleBuilder oBundle = bundle(bReboot ? "with" : "without");
        oBundle.xup("BIOS", 0, recordService("BIOS")).write();
        const LogView oAnswer = call(
            updateArgs(oBundle, {"updateid=svc", std::string("reboot=") + (bReboot ? "true" : "false")}));
        EXPECT_EQ(0, oAnswer.status());
        const std::vector<std::string> oExpected = bReboot
                                                       ? std::vector<std::string>{"BIOS -q", "BIOS service"}
                                                       : std::vector<std::string>{"BIOS -q"};
        EXPECT_EQ(oExpected, runs());
        EXPECT_FALSE(pathExists(kInitScript));
        const std::vector<std::string> oRegistrations =
            bReboot ? std::vector<std::string>{SandboxRecords::addLine(), SandboxRecords::delLine()}
                    : std::vector<std::string>{};
        EXPECT_EQ(oRegistrations, SandboxRecords::lines(SandboxRecords::registrationStub()));
    }
}

// A power cut in the middle of the update: the next boot's service finishes it, and that boot is
// not counted as one of the update's reboots.
TEST_F(LeftoversE2ETest, PowerCutWithRebootAllowedIsFinishedByTheNextBoot) {
    BundleBuilder oBundle = bundle();
    const std::string sMarker = m_oDir.path() + "/cut";
    oBundle.xup("BIOS", 0).xupKillingTheHostOnce("RAID", sMarker).xup("NIC", 0).write();
    const LauncherResult oUpdate =
        runLauncher({"kivo", "zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                     "zetusrinfo=u", "updateid=cut", "reboot=true"});
    ASSERT_FALSE(oUpdate.bExited);
    ASSERT_TRUE(pathExists(kInitScript)) << "the next boot resumes";

    newBoot();
    const LauncherResult oResume = runLauncher({"kivo", "zetcmd=resume"});
    EXPECT_EQ(0, LogView(oResume.sOutput).status()) << oResume.sOutput;
    EXPECT_EQ((std::vector<std::string>{"BIOS -q", "RAID -q", "RAID -q", "NIC -q"}), runs());
    const LogView oStored = LogView::ofFile(storedLog("cut"));
    EXPECT_EQ(0, oStored.status());
    EXPECT_FALSE(oStored.has("/BundleLog/rebootCount[@rebootCount!='0']")) << oStored.xml();
    EXPECT_TRUE(SandboxRecords::lines("reboot").empty());
    EXPECT_FALSE(pathExists(kInitScript));
    EXPECT_EQ((std::vector<std::string>{SandboxRecords::addLine(), SandboxRecords::delLine()}),
              SandboxRecords::lines(SandboxRecords::registrationStub()));
}

// An update stopped after it had written its finished log but before it removed the running one:
// the next call completes the ending instead of refusing updates.
TEST_F(LeftoversE2ETest, EndingCutShortIsCompletedByTheNextCall) {
    const std::string sExtracted = "/var/tmp/zipDONE01";
    const std::string sRunning =
        "<?xml version=\"1.0\"?>\n<BundleLog update-id=\"done\"><SMStatus result=\"0\"/><BundleSettings "
        "bundle-path=\"" +
        sExtracted +
        "\"><Bundle bundle=\"bundle.xml\" stable=\"false\"/><UserInfo/><BundlePackage "
        "bundle-package=\"/media/b.zip\"/></BundleSettings><Progress value=\"50\"/></BundleLog>\n";
    const std::string sFinished =
        "<?xml version=\"1.0\"?>\n<BundleLog update-id=\"done\"><SMStatus result=\"0\"/><BundleSettings "
        "bundle-path=\"" +
        sExtracted + "\"><Bundle bundle=\"bundle.xml\"/><UserInfo/></BundleSettings></BundleLog>\n";
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    struct Case {
        const char* pszName;
        std::vector<std::string> oArgs;
        int nStatus;
    } aCases[] = {
        {"progress", {"zetcmd=progress"}, 3080},
        {"resume", {"zetcmd=resume"}, 3080},
        {"update", updateArgs(oBundle, {"updateid=next"}), 0},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszName);
        ASSERT_EQ(0, runShell("mkdir -p " + sExtracted));
        writeFile(kRunningLog, sRunning);
        writeFile(storedLog("done"), sFinished);
        writeFile(kInitScript, "#!/bin/sh\n", 0500);
        EXPECT_EQ(oCase.nStatus, call(oCase.oArgs).status());
        EXPECT_FALSE(pathExists(kRunningLog));
        EXPECT_EQ(sFinished, readFile(storedLog("done")));
        EXPECT_FALSE(pathExists(sExtracted));
        EXPECT_FALSE(pathExists(kInitScript));
    }
}

// Files of the library's own that a kill left are removed by the next call; anything else, and
// whatever a live call or the running log still needs, stays.
TEST_F(LeftoversE2ETest, StraysOfTheLibraryGoAndNothingElse) {
    struct Stray {
        std::string sPath;
        bool bDirectory;
        bool bForeign;  // owned by another user
        bool bRemoved;
    } aFiles[] = {
        {"/var/tmp/zipAb12Cd", true, false, true},
        {"/var/tmp/zipEf34Gh", true, true, false},
        {"/var/tmp/zipTooLongName", true, false, false},
        {"/var/tmp/unrelated", true, false, false},
        {"/var/log/.kivo.tmp.Xy12Zw", false, false, true},
        {"/var/log/BAUpdate.xml.tmp.Xy12Zw", false, false, true},
        {"/var/log/job-7.xml.tmp.Q1w2E3", false, false, true},
        {"/var/log/messages.tmp.Q1w2E3", false, false, false},
        {"/var/log/XUP.log", false, false, true},
        {"/var/log/syslog", false, false, false},
        {kInitScript, false, false, true},
    };
    for (const char* pszCall : {"zetcmd=progress", "zetcmd=resume", "zetcmd=clean"}) {
        SCOPED_TRACE(pszCall);
        for (const Stray& oFile : aFiles) {
            ASSERT_EQ(0, runShell((oFile.bDirectory ? "mkdir -p " : "touch ") + shellQuote(oFile.sPath) +
                                  (oFile.bForeign ? " && chown 65534 " + shellQuote(oFile.sPath) : "")));
        }
        // A validate that is extracting right now holds its directory.
        const std::string sHeld = "/var/tmp/zipHe1d00";
        ASSERT_EQ(0, runShell("mkdir -p " + sHeld + " && touch " + sHeld + "/bundle.xml"));
        sys::ScopedFd oHeld = UpdateLeftovers::holdExtractionDirectory(sHeld);
        ASSERT_TRUE(oHeld.valid());

        call({pszCall});
        for (const Stray& oFile : aFiles) EXPECT_EQ(!oFile.bRemoved, pathExists(oFile.sPath)) << oFile.sPath;
        EXPECT_TRUE(pathExists(sHeld + "/bundle.xml"));
        oHeld.close();
        runShell("rm -rf /var/tmp/* /var/log/*");
    }
}

// An interrupted zipped update keeps the directory its log names, with its service.
TEST_F(LeftoversE2ETest, InterruptedUpdateKeepsWhatItNeeds) {
    const std::string sExtracted = "/var/tmp/zipNeed01";
    ASSERT_EQ(0, runShell("mkdir -p " + sExtracted + " && touch " + sExtracted + "/bundle.xml"));
    const std::string sRunning =
        "<?xml version=\"1.0\"?>\n<BundleLog update-id=\"need\"><SMStatus result=\"0\"/><BundleSettings "
        "bundle-path=\"" +
        sExtracted +
        "\" reboot=\"true\"><Bundle bundle=\"bundle.xml\" stable=\"false\"/><UserInfo/><BundlePackage "
        "bundle-package=\"/media/b.zip\"/></BundleSettings><Progress value=\"50\"/></BundleLog>\n";
    writeFile(kRunningLog, sRunning);
    writeFile(kInitScript, "#!/bin/sh\n", 0500);
    writeFile("/var/log/BAUpdate.xml.tmp.aaaaaa", "half");
    EXPECT_EQ(3089, call({"zetcmd=progress"}).status());
    EXPECT_FALSE(pathExists("/var/log/BAUpdate.xml.tmp.aaaaaa"));
    EXPECT_EQ(sRunning, readFile(kRunningLog));
    EXPECT_TRUE(pathExists(sExtracted + "/bundle.xml"));
    EXPECT_TRUE(pathExists(kInitScript));
}

// Without the pending log the boot would have nothing to resume: no reboot, a failure instead, and
// every failed save is logged.
TEST_F(LeftoversE2ETest, PendingLogThatCannotBeSavedMeansNoReboot) {
    BundleBuilder oBundle = bundle();
    // A file system without room for another file replaces /var/log while the package runs.
    oBundle
        .xup("BIOS", 0,
             "PATH=/usr/sbin:/usr/bin:/sbin:/bin mount -t tmpfs -o size=16k,nr_inodes=1 full /var/log || "
             "exit 9\nexit 2")
        .write();
    kivo_test::LogCapture oLog;
    LogView oAnswer("");
    {
        RebootStubAllowed oReboot;
        oAnswer = call(updateArgs(oBundle, {"updateid=ro", "reboot=true"}));
    }
    ASSERT_EQ(0, ::umount2("/var/log", MNT_DETACH));
    ASSERT_EQ((std::vector<std::string>{"BIOS -q"}), runs())
        << "the package could not make /var/log read-only";
    EXPECT_EQ(3079, oAnswer.status()) << oAnswer.xml();
    EXPECT_TRUE(SandboxRecords::lines("reboot").empty());
    EXPECT_TRUE(oLog.has(1, "the pending log could not be saved; not rebooting")) << oLog.all();
    int nFailedSaves = 0;
    for (const auto& oRecord : oLog.records())
        nFailedSaves += oRecord.nLevel == 1 && oRecord.sText.find("Error:Could not save XML log file!") == 0;
    EXPECT_GE(nFailedSaves, 2) << "the pending save and the last one";
    EXPECT_FALSE(pathExists(kInitScript)) << "the update ended here";
}

// The copy goes to exactly the path given, or nowhere.
TEST_F(LeftoversE2ETest, LogTargetThatCannotBeWrittenAsGivenIsRefused) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    const std::string sDir = m_oDir.path() + "/targets";
    ASSERT_EQ(0, runShell("mkdir -p " + shellQuote(sDir)));
    for (const std::string& sName : {std::string("copy\xff.xml"), std::string("co\npy.xml"),
                                     std::string("co\x1bpy.xml"), std::string("\xc0\xafpasswd")}) {
        for (const std::vector<std::string>& oArgs : {updateArgs(oBundle),
                                                      {"zetcmd=resume"},
                                                      {"zetcmd=progress"},
                                                      {"zetcmd=clean"},
                                                      {"zetcmd=validate", "bundlepath=" + oBundle.directory(),
                                                       "bundle=bundle.xml", "zetusrinfo=u"}}) {
            SCOPED_TRACE(oArgs[0]);
            std::vector<std::string> oWithTarget = oArgs;
            oWithTarget.push_back("logtarget=" + sDir + "/" + sName);
            kivo_test::LogCapture oLog;
            EXPECT_EQ(3079, call(oWithTarget).status());
            EXPECT_TRUE(oLog.has(1, "refusing logtarget")) << oLog.all();
        }
    }
    EXPECT_EQ(0, runShell("[ -z \"$(ls -A " + shellQuote(sDir) + ")\" ]")) << "nothing written";
    EXPECT_TRUE(runs().empty());
}

}  // namespace
}  // namespace e2e
