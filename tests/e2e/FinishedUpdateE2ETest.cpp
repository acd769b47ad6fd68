// What a finished update leaves for the administrator besides its log in /var/log: the copy in
// the update history and the system's restart flag.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "vocabulary/Locations.h"

namespace e2e {
namespace {

// Runs whole updates through `call()` in the sandbox and then checks the files they leave in the
// history directory and in `/run`. Each test writes a bundle whose packages exit with chosen
// codes, runs it with `update()` and reads the result back with `historyEntries()`,
// `LogView::ofFile()` or `readFile()`. Because `historyEntries()` sorts by name and entry names
// begin with a UTC time, the tests use an index as an age. The history tests set up the directory
// before the update where its earlier content matters; the restart flag test runs a table of exit
// codes against the same fixed paths.
const std::string kHistory = kivo_history::kDirectory;
const std::string kFlag = "/run/reboot-required";
const std::string kFlagPackages = "/run/reboot-required.pkgs";

// Entry names of the history, oldest first.
std::vector<std::string> historyEntries() {
    std::vector<std::string> oNames;
    // A missing directory counts as an empty history, since `directory_iterator` would throw on
    // it. The resume test relies on this before anything has been finished.
    if (!pathExists(kHistory)) return oNames;
    for (const auto& oEntry : std::filesystem::directory_iterator(kHistory)) {
        oNames.push_back(oEntry.path().filename().string());
    }
    // Directory order is unspecified, so the tests' indexes hold only after this sort. Foreign
    // files are listed too and take their place by name.
    std::sort(oNames.begin(), oNames.end());
    return oNames;
}

class FinishedUpdateE2ETest : public E2ETest {
protected:
    LogView update(const BundleBuilder& oBundle, const std::vector<std::string>& oExtra = {}) {
        std::vector<std::string> oArgs = {"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                          "bundle=bundle.xml", "zetusrinfo=admin"};
        // Extra arguments follow the fixed ones, so a test adds an update id or a reboot choice
        // without repeating the rest. The bundle must have been written before this call.
        oArgs.insert(oArgs.end(), oExtra.begin(), oExtra.end());
        return call(oArgs);
    }
};

TEST_F(FinishedUpdateE2ETest, HistoryKeepsTheFinalLogOfEveryUpdateWithOrWithoutId) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    // The update with an id runs first, so its copy has the older name and is `oEntries[0]`; the
    // one without an id is `oEntries[1]`.
    const LogView oFirst = update(oBundle, {"updateid=fw-1"});
    const LogView oSecond = update(oBundle);
    ASSERT_EQ(0, oFirst.status());

    struct stat oStat;
    // `lstat` looks at the path itself, so a link here would not pass with the mode of its target.
    // The mask 07777 also covers the setuid, setgid and sticky bits.
    ASSERT_EQ(0, ::lstat(kHistory.c_str(), &oStat));
    EXPECT_EQ(0700u, oStat.st_mode & 07777);
    const std::vector<std::string> oEntries = historyEntries();
    ASSERT_EQ(2u, oEntries.size());
    const LogView oKeptFirst = LogView::ofFile(kHistory + "/" + oEntries[0]);
    const LogView oKeptSecond = LogView::ofFile(kHistory + "/" + oEntries[1]);
    EXPECT_EQ("fw-1", oKeptFirst.attr("/BundleLog", "update-id").value_or(""));
    EXPECT_FALSE(oKeptSecond.attr("/BundleLog", "update-id"));
    // The kept copy must equal the returned log byte for byte, apart from the XML declaration in
    // front and the newline at the end.
    EXPECT_EQ("<?xml version=\"1.0\"?>\n" + oFirst.xml() + "\n", readFile(kHistory + "/" + oEntries[0]));
    EXPECT_EQ(1, oKeptSecond.count("/BundleLog/Package/Status[@state='complete']"));
    EXPECT_FALSE(oKeptFirst.attr("/BundleLog/BundleSettings", "log-target")) << "the copy is the host's view";
    ASSERT_EQ(0, ::stat((kHistory + "/" + oEntries[0]).c_str(), &oStat));
    EXPECT_EQ(0600u, oStat.st_mode & 07777);
    // The documented files in /var/log are what they were.
    EXPECT_EQ(std::vector<std::string>{"fw-1.xml"}, logDirectory());
}

TEST_F(FinishedUpdateE2ETest, HistoryKeepsTheNewestHundredAndNothingElseIsTouched) {
    ASSERT_EQ(0, runShell("mkdir -p -m 0700 " + kHistory));
    for (int i = 0; i < 100; ++i) {
        char szName[64];
        // The number fills the seconds, so 0 to 59 give T000000 to T000059. From 60 on, the minute
        // at offset 11 becomes 01: 75 gives `20200101T000115.000000Z.xml`. All hundred names are
        // distinct and sort by `i`.
        std::snprintf(szName, sizeof szName, "20200101T0000%02d.000000Z.xml", i % 60);
        std::string sName = szName;
        if (i >= 60) sName.replace(11, 2, "01");
        writeFile(kHistory + "/" + sName, "<BundleLog/>\n", 0600);
    }
    writeFile(kHistory + "/notes.txt", "mine\n", 0600);
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    update(oBundle, {"updateid=fw-2"});

    const std::vector<std::string> oEntries = historyEntries();
    // 100 old entries plus the new one, less the oldest, are 100; `notes.txt` makes 101. Letters
    // sort after digits, so it comes last and the new entry is at index 99.
    ASSERT_EQ(101u, oEntries.size());
    EXPECT_EQ("20200101T000001.000000Z.xml", oEntries[0]) << "only the oldest entry went";
    EXPECT_EQ("fw-2",
              LogView::ofFile(kHistory + "/" + oEntries[99]).attr("/BundleLog", "update-id").value_or(""));
    EXPECT_EQ("notes.txt", oEntries[100]);
}

// A clock set back (a flat RTC battery) names the new entry before the kept ones: it is still kept,
// and files that only resemble entry names are not the history's to remove.
TEST_F(FinishedUpdateE2ETest, HistoryKeepsTheNewEntryWhenTheClockWasSetBack) {
    ASSERT_EQ(0, runShell("mkdir -p -m 0700 " + kHistory));
    for (int i = 0; i < 100; ++i) {
        char szName[64];
        // Here the number fills the minutes, up to 99. Such names are no real times, but they have
        // the digits of an entry name and sort by `i`, and the test needs all hundred to count as
        // entries.
        std::snprintf(szName, sizeof szName, "20990101T00%02d00.000000Z.xml", i);
        writeFile(kHistory + "/" + szName, "<BundleLog/>\n", 0600);
    }
    // Same length and same T, dot and Z.xml positions as a real entry, but letters where the
    // time's digits belong. Its leading zeros sort it before everything else.
    const std::string sLookalike = "00000000Tbackup.copyofZ.xml";
    writeFile(kHistory + "/" + sLookalike, "mine\n", 0600);
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    update(oBundle, {"updateid=fw-past"});

    const std::vector<std::string> oEntries = historyEntries();
    // 100 entries, the lookalike and the new one are 102, and one is removed. The new name sorts
    // before the 2099 ones, so removing simply the first entry name would have lost the log just
    // written.
    ASSERT_EQ(101u, oEntries.size());
    EXPECT_EQ(sLookalike, oEntries[0]);
    EXPECT_EQ("fw-past",
              LogView::ofFile(kHistory + "/" + oEntries[1]).attr("/BundleLog", "update-id").value_or(""));
    EXPECT_EQ("20990101T000100.000000Z.xml", oEntries[2]) << "the oldest-named earlier entry went";
}

TEST_F(FinishedUpdateE2ETest, AnUpdateFinishedByTheResumeIsKeptOnceWithoutRestartFlag) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 2).xup("NIC", 0).write();
    {
        RebootStubAllowed oReboot;
        EXPECT_EQ(3082, update(oBundle, {"updateid=fw-3", "reboot=true"}).status());
    }
    EXPECT_TRUE(historyEntries().empty()) << "an update waiting for its reboot is not finished";
    // The resume has to come after a new boot; only then is the update finished and its log
    // copied, once for both calls.
    newBoot();
    const LogView oResumed = call({"zetcmd=resume"});
    EXPECT_EQ(0, oResumed.status());
    const std::vector<std::string> oEntries = historyEntries();
    ASSERT_EQ(1u, oEntries.size());
    EXPECT_EQ("<?xml version=\"1.0\"?>\n" + oResumed.xml() + "\n", readFile(kHistory + "/" + oEntries[0]));
    EXPECT_FALSE(pathExists(kFlag));
}

TEST_F(FinishedUpdateE2ETest, HistoryDirectoryIsMadePrivateAndALinkInItsPlaceIsNotFollowed) {
    BundleBuilder oBundle = bundle();
    oBundle.xup("BIOS", 0).write();
    // The directory exists already with a wider mode, so the update has to tighten it and not
    // merely create it with the right one.
    ASSERT_EQ(0, runShell("mkdir -p -m 0755 " + kHistory));
    EXPECT_EQ(0, update(oBundle).status());
    struct stat oStat;
    ASSERT_EQ(0, ::lstat(kHistory.c_str(), &oStat));
    EXPECT_EQ(0700u, oStat.st_mode & 07777);
    EXPECT_EQ(1u, historyEntries().size());

    const std::string sElsewhere = m_oDir.path() + "/elsewhere";
    ASSERT_EQ(0, runShell("rm -rf " + kHistory + " && mkdir " + shellQuote(sElsewhere) + " && ln -s " +
                          shellQuote(sElsewhere) + " " + kHistory));
    EXPECT_EQ(0, update(oBundle).status()) << "the update itself is not affected";
    // `is_empty` looks at the link's target: a copy written through the link would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(sElsewhere));
    ::unlink(kHistory.c_str());
}

struct FlagCase {
    const char* pName;
    int nExit;                 // of the one package, BIOS
    bool bReboot;              // reboot=true
    const char* pListed;       // reboot-required.pkgs before the update, nullptr for none
    bool bFlag;                // reboot-required afterwards
    const char* pListedAfter;  // reboot-required.pkgs afterwards, nullptr for none
};

TEST_F(FinishedUpdateE2ETest, RestartLeftUndoneRaisesTheSystemsRestartFlag) {
    // Exit codes 2, 4 and 15 each leave a restart to do when `reboot=false`. A package already
    // listed is not added twice, and a list without a final newline gets one first:
    // `linux-image-6.1` becomes `linux-image-6.1`, newline, `BIOS`, newline.
    const FlagCase aCases[] = {
        {"reboot needed, not allowed", 2, false, nullptr, true, "BIOS\n"},
        {"run again after reboot, not allowed", 4, false, nullptr, true, "BIOS\n"},
        {"power cycle needed", 15, false, nullptr, true, "BIOS\n"},
        {"listed already, with another package", 2, false, "linux-image-6.1\nBIOS\n", true,
         "linux-image-6.1\nBIOS\n"},
        {"listed by another package", 2, false, "linux-image-6.1", true, "linux-image-6.1\nBIOS\n"},
        {"no restart needed", 0, false, nullptr, false, nullptr},
        {"restart done by the update", 2, true, nullptr, false, nullptr},
    };
    for (const FlagCase& oCase : aCases) {
        SCOPED_TRACE(oCase.pName);
        // GoogleTest calls `SetUp()` once per test, not per row. The rows that expect no flag
        // follow rows that raise it, so each row needs its own fresh start.
        SetUp();
        if (oCase.pListed != nullptr) writeFile(kFlagPackages, oCase.pListed, 0644);
        BundleBuilder oBundle = bundle(std::string("bundle-") + std::to_string(oCase.nExit));
        oBundle.xup("BIOS", oCase.nExit).write();
        {
            RebootStubAllowed oReboot;
            update(oBundle, {oCase.bReboot ? "reboot=true" : "reboot=false"});
        }
        EXPECT_EQ(oCase.bFlag, pathExists(kFlag));
        if (oCase.pListedAfter == nullptr) {
            EXPECT_FALSE(pathExists(kFlagPackages));
        } else {
            EXPECT_EQ(oCase.pListedAfter, readFile(kFlagPackages));
            struct stat oStat;
            ASSERT_EQ(0, ::stat(kFlagPackages.c_str(), &oStat));
            EXPECT_EQ(0644u, oStat.st_mode & 07777);
        }
        // Neither file may leave its temporary sibling behind, whether the flag was raised or not.
        EXPECT_FALSE(pathExists(kFlag + ".kivo.tmp") || pathExists(kFlagPackages + ".kivo.tmp"));
        EXPECT_EQ(oCase.bReboot ? 1u : 0u, SandboxRecords::lines("reboot").size());
    }
}

}  // namespace
}  // namespace e2e
