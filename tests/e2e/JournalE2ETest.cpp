// What an update writes to the OS log: read from a recording journal socket in the sandbox's /run,
// and from a real systemd-journald started in that private /run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/LogCapture.h"
#include "support/RecordingSocket.h"

namespace e2e {
namespace {

// Runs updates through `call()` and checks the records they send to the journal socket. Two
// receivers take the socket's place: `PrivateJournal` starts a real systemd-journald and reads
// back through journalctl, while `RecordingSocket` keeps the raw datagrams for `journalFields()`
// to split. Either must be listening before the first call, or the records are lost to the test.
// The checks cover the update id, package, priority and status fields, and that routine events are
// not logged as errors. The last test reads the library's own log through `LogCapture` instead of
// the socket.
class JournalE2ETest : public E2ETest {};

const char kJournald[] = "/lib/systemd/systemd-journald";
// Also written out in the shell commands of `PrivateJournal`, so a change here has to be made
// there too.
const char kJournalDirectory[] = "/run/log/journal";

// systemd-journald of the sandbox's own /run (its files in /run/log/journal), stopped at the end.
class PrivateJournal {
public:
    PrivateJournal() {
        // Old directories go first: a socket file left from before would end the wait below at
        // once, before the new daemon listens.
        runShell(
            "rm -rf /run/systemd/journal /run/log/journal && mkdir -p /run/systemd/journal /run/log/journal");
        posix_spawn_file_actions_t oActions;
        posix_spawn_file_actions_init(&oActions);
        posix_spawn_file_actions_addopen(&oActions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&oActions, 2, "/dev/null", O_WRONLY, 0);
        char* apArgs[] = {const_cast<char*>(kJournald), nullptr};
        // `posix_spawn` returns an error number and may leave the pid unspecified on failure, so
        // it is set back to -1, which the other methods take as not started.
        if (posix_spawn(&m_nPid, kJournald, &oActions, nullptr, apArgs, environ) != 0) m_nPid = -1;
        posix_spawn_file_actions_destroy(&oActions);
        // Waits at most 100 times 50 ms, about 5 seconds, for the socket to appear. The
        // constructor reports no failure itself, so callers check `listening()`.
        for (int i = 0; i < 100 && m_nPid > 0 && !pathExists(kivo_test::kJournalSocket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateJournal() {
        // The check matters beyond tidiness: `kill` with pid -1 would signal every process the
        // test may signal. The daemon is reaped before its directories are removed, so it can't
        // write into them again.
        if (m_nPid > 0) {
            ::kill(m_nPid, SIGTERM);
            ::waitpid(m_nPid, nullptr, 0);
        }
        runShell("rm -rf /run/systemd/journal /run/log/journal");
    }
    // A copy would stop and reap the same process twice and remove the directories under the other
    // object.
    PrivateJournal(const PrivateJournal&) = delete;
    PrivateJournal& operator=(const PrivateJournal&) = delete;

    bool listening() const { return m_nPid > 0 && pathExists(kivo_test::kJournalSocket); }
    // The entries journalctl finds for the matches, as JSON objects, once one of them holds sLast
    // in its message (the journal takes a moment to store what it received).
    std::vector<nlohmann::json> entries(const std::string& sMatches, const std::string& sLast) const {
        std::vector<nlohmann::json> oEntries;
        // Each round runs journalctl afresh and starts with an empty list, so no entry is counted
        // twice. After 100 rounds the last result is returned even without `sLast`, and the
        // caller's checks have to notice.
        for (int i = 0; i < 100; ++i) {
            oEntries.clear();
            const std::string sOut = m_oDir.path() + "/journal.json";
            runShell(std::string("journalctl -D ") + kJournalDirectory + " --no-pager -o json " + sMatches +
                     " >" + shellQuote(sOut) + " 2>/dev/null");
            std::istringstream oIn(readFile(sOut));
            bool bComplete = false;
            for (std::string sLine; std::getline(oIn, sLine);) {
                // `-o json` prints one object per line, so each line parses by itself. Reading
                // goes on after the match, so entries stored behind it are returned as well.
                oEntries.push_back(nlohmann::json::parse(sLine));
                bComplete =
                    bComplete || oEntries.back().value("MESSAGE", "").find(sLast) != std::string::npos;
            }
            if (bComplete) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return oEntries;
    }

private:
    pid_t m_nPid = -1;
    kivo_test::TempDir m_oDir{"journal"};
};

TEST_F(JournalE2ETest, JournalctlShowsOneUpdatesStoryByItsId) {
    if (!pathExists(kJournald) || runShell("command -v journalctl >/dev/null") != 0) {
        GTEST_SKIP() << "systemd-journald and journalctl are not installed";
    }
    const PrivateJournal oJournal;
    ASSERT_TRUE(oJournal.listening());
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).xup("NIC", 2).write();
    // Both updates use the same bundle and differ only in their id, so only the id field can tell
    // their records apart. NIC asks for a reboot that isn't allowed, hence 3073 and not 0.
    for (const char* pId : {"other-1", "fw-2024-05"}) {
        EXPECT_EQ(3073,
                  call({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                        "zetusrinfo=admin", std::string("updateid=") + pId, "dbgtarget=4", "dbglevel=3"})
                      .status());
    }
    const std::string sLast = "UpdateFunctionBase::finishUpdate: update finished, status |3073|";
    const std::vector<nlohmann::json> oStory = oJournal.entries("KIVO_UPDATE_ID=fw-2024-05", sLast);
    ASSERT_FALSE(oStory.empty());
    std::map<std::string, int> oPackages;
    for (const nlohmann::json& oEntry : oStory) {
        SCOPED_TRACE(oEntry.dump());
        EXPECT_EQ("fw-2024-05", oEntry.value("KIVO_UPDATE_ID", ""));
        EXPECT_EQ("kivo", oEntry.value("SYSLOG_IDENTIFIER", ""));
        EXPECT_FALSE(oEntry.value("PRIORITY", "").empty());
        // Records about the update as a whole have no package field and are not counted.
        if (oEntry.contains("KIVO_PACKAGE")) ++oPackages[oEntry.value("KIVO_PACKAGE", "")];
    }
    // Checked before the lookups below, because `operator[]` adds a missing name and would change
    // the size.
    EXPECT_EQ(2u, oPackages.size());
    EXPECT_GT(oPackages["BIOS"], 0);
    EXPECT_GT(oPackages["NIC"], 0);
    // Nothing of this update may be logged after its finishing record, which carries the status as
    // a field of its own. Journal fields are text, so the numbers are compared as strings.
    EXPECT_EQ(sLast, oStory.back().value("MESSAGE", ""));
    EXPECT_EQ("3073", oStory.back().value("KIVO_STATUS", ""));
    EXPECT_EQ("6", oStory.back().value("PRIORITY", ""));
    // The other update's records stay out of this story, and are there under their own id.
    EXPECT_FALSE(oJournal.entries("KIVO_UPDATE_ID=other-1", sLast).empty());
}

TEST_F(JournalE2ETest, EveryRecordOfAnUpdateCarriesItsIdAndAnOrdinaryRunLogsNoError) {
    // Bound to the path where the daemon would listen, so it and a `PrivateJournal` cannot be used
    // at the same time.
    kivo_test::RecordingSocket oJournal(kivo_test::kJournalSocket);
    ASSERT_TRUE(oJournal.bound());
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).xup("NIC", 0).write();
    const LogView oAnswer = call({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                                  "zetusrinfo=admin", "updateid=fw-2024-05", "dbgtarget=4", "dbglevel=4"});
    ASSERT_EQ(0, oAnswer.status());

    std::vector<std::map<std::string, std::string>> oRecords;
    for (const std::string& sDatagram : oJournal.records())
        oRecords.push_back(kivo_test::journalFields(sDatagram));
    ASSERT_FALSE(oRecords.empty());
    std::map<std::string, int> oPackageRecords;
    // Not const, since `operator[]` adds an absent field as an empty string. An absent id then
    // fails its comparison, and an absent priority makes `std::stoi` throw, which also fails the
    // test.
    for (auto& oRecord : oRecords) {
        SCOPED_TRACE(oRecord["MESSAGE"]);
        EXPECT_EQ("fw-2024-05", oRecord["KIVO_UPDATE_ID"]);
        EXPECT_EQ("kivo", oRecord["SYSLOG_IDENTIFIER"]);
        // Syslog priorities fall as severity rises: 3 is error and 4 is warning, so an ordinary
        // run must stay at 4 or above.
        EXPECT_GT(std::stoi(oRecord["PRIORITY"]), 3) << "an error-level record in an ordinary run";
        if (oRecord.count("KIVO_PACKAGE") != 0) ++oPackageRecords[oRecord["KIVO_PACKAGE"]];
    }
    EXPECT_GT(oPackageRecords["BIOS"], 0);
    EXPECT_GT(oPackageRecords["NIC"], 0);
    EXPECT_EQ(2u, oPackageRecords.size());
    EXPECT_EQ("0", oRecords.back()["KIVO_STATUS"]) << oRecords.back()["MESSAGE"];
}

// A reboot a package asks for is routine: no record of such an update is an error, while a package
// that fails still is.
TEST_F(JournalE2ETest, RequestedRebootIsNoErrorAndAFailedPackageIs) {
    struct Case {
        const char* pszName;
        int nPackageExit;
        int nStatus;
        const char* pszRecord;  // the package's own record, with its priority
        int nPriority;
        bool bErrorsExpected;  // records at error priority or above
    };
    // With `reboot=true`, exit code 2 ends in status 3082 and a notice, priority 5; exit code 1
    // ends in 3072 and an error, priority 3.
    const Case kCases[] = {
        {"reboots", 2, 3082, "Bundle::execute: package requires reboot before complete", 5, false},
        {"fails", 1, 3072, "Bundle::execute: package failed", 3, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The first row ends with an update still waiting for its reboot. Its files have to go, or
        // the second row would not start from a clean state.
        runShell("rm -f /var/log/BAUpdate.xml /etc/init.d/qsm_ux_bundleapp");
        // Made anew for each row and closed at its end, so the records hold just this row's
        // update.
        kivo_test::RecordingSocket oJournal(kivo_test::kJournalSocket);
        ASSERT_TRUE(oJournal.bound());
        BundleBuilder oBundle = bundle();
        oBundle.xup("BIOS", c.nPackageExit).write();
        {
            RebootStubAllowed oReboot;
            EXPECT_EQ(c.nStatus,
                      call({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                            "zetusrinfo=admin", "updateid=fw-9", "reboot=true", "dbgtarget=4", "dbglevel=4"})
                          .status());
        }
        bool bFound = false;
        std::vector<std::string> oErrors;
        for (const std::string& sDatagram : oJournal.records()) {
            std::map<std::string, std::string> oRecord = kivo_test::journalFields(sDatagram);
            if (oRecord["MESSAGE"] == c.pszRecord) {
                bFound = true;
                EXPECT_EQ(std::to_string(c.nPriority), oRecord["PRIORITY"]);
            }
            if (std::stoi(oRecord["PRIORITY"]) <= 3) oErrors.push_back(oRecord["MESSAGE"]);
        }
        EXPECT_TRUE(bFound) << c.pszRecord;
        // The failing row needs no check here: its own record was found above with priority 3,
        // which already makes it an error.
        if (!c.bErrorsExpected) {
            EXPECT_EQ(std::vector<std::string>{}, oErrors);
        }
    }
}

TEST_F(JournalE2ETest, ReadingStoredLogsWritesNoErrorRecordForAbsentOptionalAttributes) {
    BundleBuilder oBundle = bundle();
    // BIOS stops the update at 3083 until the next boot, so the calls below read the log both
    // while it is pending and once it is finished.
    oBundle.xupAgainAfterReboot("BIOS", m_oDir.path() + "/bios-ran").xup("NIC", 0).write();
    const std::vector<std::string> oLocation = {"bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                                                "zetusrinfo=admin"};
    // Created before the first call, so one capture covers the whole sequence from validate to
    // clean.
    const kivo_test::LogCapture oLog(1);
    std::vector<std::string> oValidate = {"zetcmd=validate"};
    oValidate.insert(oValidate.end(), oLocation.begin(), oLocation.end());
    EXPECT_EQ(0, call(oValidate).status());
    std::vector<std::string> oUpdate = {"zetcmd=update", "updateid=fw-7", "reboot=true"};
    oUpdate.insert(oUpdate.end(), oLocation.begin(), oLocation.end());
    {
        RebootStubAllowed oReboot;
        EXPECT_EQ(3083, call(oUpdate).status());
    }
    // Asked without an id while the update waits for its boot, progress gives the same status as
    // the update did.
    EXPECT_EQ(3083, call({"zetcmd=progress"}).status());
    newBoot();
    EXPECT_EQ(0, call({"zetcmd=resume", "updateid=fw-7"}).status());
    EXPECT_EQ(0, call({"zetcmd=progress", "updateid=fw-7"}).status());
    // Comes last, since the progress call before it still needs the finished log.
    EXPECT_EQ(0, call({"zetcmd=clean", "updateid=fw-7"}).status());
    // Only this one message is ruled out; the statuses above already show that each call did its
    // work.
    for (const kivo_test::LogCapture::Record& oRecord : oLog.records()) {
        EXPECT_EQ(std::string::npos, oRecord.sText.find("attribute not found")) << oRecord.sText;
    }
}

}  // namespace
}  // namespace e2e
