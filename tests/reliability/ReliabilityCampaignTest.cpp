// The library against power cuts and racing callers, in the sandbox, through the launcher as a host
// and the boot-time script run it.
//
// Kills: an update (or the first resume after its reboot) is started in a process group of its own
// and killed with all its children at a random moment, as a power cut stops them. Then the machine
// boots (a new boot identifier), progress is asked, and resume runs as the boot-time script runs
// it, until nothing is left to resume. Each trial is checked against an uninterrupted run of the
// same bundle.
//
// KIVO_RELIABILITY_SEED fixes the seed (printed either way); KIVO_RELIABILITY_TRIALS and
// KIVO_RELIABILITY_RACE_ROUNDS the amounts (the build sets smaller ones under the sanitizers);
// KIVO_RELIABILITY_TRACE prints every call's status.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2ESupport.h"
#include "functions/ExclusiveUpdateLock.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

int settingOr(const char* pszName, int nDefault) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && *pszValue != '\0' ? std::atoi(pszValue) : nDefault;
}

// The launcher in a process group of its own, its standard output in a file.
class Launcher {
public:
    Launcher(const std::vector<std::string>& oArgs, const std::string& sOutput) : m_sOutput(sOutput) {
        std::vector<std::string> oArgv = {"runkivo", "kivo"};
        oArgv.insert(oArgv.end(), oArgs.begin(), oArgs.end());
        std::vector<char*> oPointers;
        for (std::string& s : oArgv) oPointers.push_back(&s[0]);
        oPointers.push_back(nullptr);
        posix_spawn_file_actions_t oActions;
        posix_spawn_file_actions_init(&oActions);
        posix_spawn_file_actions_addopen(&oActions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&oActions, 1, sOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t oAttributes;
        posix_spawnattr_init(&oAttributes);
        posix_spawnattr_setflags(&oAttributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&oAttributes, 0);
        if (posix_spawn(&m_nPid, KIVO_RUNKIVO_PATH, &oActions, &oAttributes, oPointers.data(), environ) !=
            0) {
            m_nPid = -1;
        }
        posix_spawn_file_actions_destroy(&oActions);
        posix_spawnattr_destroy(&oAttributes);
    }
    ~Launcher() {
        if (m_nPid > 0 && !m_bDone) {
            cut();
        }
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    bool started() const { return m_nPid > 0; }
    // Still running after at most nMilliseconds of waiting; fWatch is called about every
    // millisecond meanwhile.
    bool runningAfter(int nMilliseconds, const std::function<void()>& fWatch = nullptr) {
        const auto tEnd = Clock::now() + std::chrono::milliseconds(nMilliseconds);
        while (Clock::now() < tEnd) {
            if (poll()) return false;
            if (fWatch) fWatch();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !poll();
    }
    // The power cut: the launcher and every process it started stop at once.
    void cut() {
        ::kill(-m_nPid, SIGKILL);
        wait();
    }
    void wait() {
        if (m_bDone) return;
        int nStatus = 0;
        while (::waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR) {
        }
        m_bDone = true;
        // Children the launcher left (none should be) go with the group.
        ::kill(-m_nPid, SIGKILL);
    }
    std::string output() const { return readFile(m_sOutput); }

private:
    bool poll() {
        if (m_bDone) return true;
        int nStatus = 0;
        if (::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
            m_bDone = true;
            ::kill(-m_nPid, SIGKILL);
        }
        return m_bDone;
    }

    pid_t m_nPid = -1;
    bool m_bDone = false;
    std::string m_sOutput;
};

// One bundle of the campaign and what an uninterrupted run of it does.
struct Variant {
    std::string sName;
    std::vector<std::string> oArgs;  // update arguments without updateid
    std::vector<std::string> oIds;   // release ids in bundle order
    int nFinalStatus = -1;
    std::map<std::string, int> oRuns;
    int nUpdateMs = 0;  // how long the update ran until its reboot
    int nResumeMs = 0;  // how long the first resume ran
};

class ReliabilityCampaign : public E2ETest {
protected:
    void SetUp() override {
        E2ETest::SetUp();
        m_nSeed = static_cast<unsigned>(
            settingOr("KIVO_RELIABILITY_SEED", static_cast<int>(std::random_device()() & 0x7fffffff)));
        m_oRandom.seed(m_nSeed);
        std::cout << "reliability: seed " << m_nSeed << " (KIVO_RELIABILITY_SEED=" << m_nSeed
                  << " repeats this run)" << std::endl;
    }

    void resetSystem() {
        runShell("rm -rf /var/log/* /var/tmp/zip* /var/lock/kivo.tmp " + kInitScript + " " +
                 shellQuote(m_sRuns) + " " + shellQuote(m_oDir.path()) + "/out-*");
        SandboxRecords::clear();
    }

    Variant makeVariant(int nIndex, bool bZipped) {
        Variant oVariant;
        oVariant.sName = std::string(bZipped ? "zipped" : "directory") + "-" + std::to_string(nIndex);
        BundleBuilder oBundle = bundle("bundle-" + oVariant.sName);
        const int nCount = std::uniform_int_distribution<int>(10, 14)(m_oRandom);
        std::uniform_int_distribution<int> oSleep(5, 40);
        const int nReboot = std::uniform_int_distribution<int>(0, nCount - 1)(m_oRandom);
        for (int i = 0; i < nCount; ++i) {
            const std::string sId = "P" + std::to_string(nIndex) + "-" + std::to_string(i);
            const int nKind = i == nReboot ? 0 : std::uniform_int_distribution<int>(0, 9)(m_oRandom);
            char aSleep[32];
            std::snprintf(aSleep, sizeof aSleep, "sleep 0.%03d\n", oSleep(m_oRandom));
            const std::string sSleep = aSleep;
            if (nKind == 0) {
                oBundle.xup(sId, 0, sSleep + "exit 2");  // asks for a reboot
            } else if (nKind == 1) {
                oBundle.xup(sId, 0, sSleep + "exit 1");  // fails; the update goes on
            } else if (nKind <= 3) {
                oBundle.tarball(sId, 0);
            } else {
                oBundle.xup(sId, 0, sSleep + "exit 0");
            }
            oVariant.oIds.push_back(sId);
        }
        oBundle.write();
        oVariant.oArgs = {"zetcmd=update", "zetusrinfo=campaign", "reboot=true", "continueonfailure=true"};
        if (bZipped) {
            const std::string sZip = m_oDir.path() + "/" + oVariant.sName + ".zip";
            oBundle.zip(sZip);
            oVariant.oArgs.push_back("bundlepackage=" + sZip);
        } else {
            oVariant.oArgs.push_back("bundlepath=" + oBundle.directory());
            oVariant.oArgs.push_back("bundle=bundle.xml");
        }
        return oVariant;
    }

    // Runs a call of the launcher to its end and looks at its answer.
    void runToEnd(const std::vector<std::string>& oArgs, int* pMilliseconds = nullptr) {
        const auto tStart = Clock::now();
        Launcher oCall(oArgs, nextOutput());
        oCall.wait();
        if (pMilliseconds != nullptr) {
            *pMilliseconds = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tStart).count());
        }
        observeAnswer(oCall.output(), "answer of " + oArgs[0]);
        if (std::getenv("KIVO_RELIABILITY_TRACE") != nullptr) {
            std::cout << "  " << oArgs[0] << " -> " << LogView(oCall.output()).status() << std::endl;
        }
    }

    // Boots until the update needs nothing more: after each reboot the update asked for, the
    // boot-time script's resume; a running log left without a script is resumed by hand; an
    // update that never got to write its log is started again.
    void bootUntilDone(const std::vector<std::string>& oUpdateArgs, const std::string& sUpdateId) {
        for (int nBoot = 0; nBoot < 12; ++nBoot) {
            if (pathExists(kInitScript)) {
                runToEnd({"zetcmd=resume"});
            } else if (pathExists(kRunningLog)) {
                ++m_nManualResumes;
                runToEnd({"zetcmd=resume"});
            } else if (!pathExists(storedLog(sUpdateId))) {
                ++m_nRestartedUpdates;
                runToEnd(oUpdateArgs);
            } else {
                return;
            }
            if (SandboxRecords::lines("reboot").size() > m_nRebootsSeen) {
                m_nRebootsSeen = SandboxRecords::lines("reboot").size();
                newBoot();
            }
        }
        fault("the update was not done after 12 boots");
    }

    // Every log anyone can see must parse.
    void observeAnswer(const std::string& sText, const std::string& sWhat) {
        ++m_nLogsSeen;
        if (sText.empty() || !LogView(sText).wellFormed())
            fault(sWhat + " is not a well-formed log: |" + sText + "|");
    }
    // The running log as a reader sees it while the update writes it.
    void observeRunningLog() {
        if (!pathExists(kRunningLog)) return;
        std::string sText = readFile(kRunningLog);
        // Replaced or removed between the two calls: look once more.
        if (sText.empty() && pathExists(kRunningLog)) sText = readFile(kRunningLog);
        if (sText.empty() && !pathExists(kRunningLog)) return;
        observeAnswer(sText, "the running log while the update ran");
    }
    void observeFiles() {
        for (const std::string& sName : logDirectory()) {
            if (sName.size() < 4 || sName.compare(sName.size() - 4, 4, ".xml") != 0) continue;
            observeAnswer(readFile("/var/log/" + sName), "/var/log/" + sName);
        }
    }

    void fault(const std::string& sText) {
        ++m_nFaults;
        if (m_oFaults.size() < 20) m_oFaults.push_back("trial " + std::to_string(m_nTrial) + ": " + sText);
    }

    std::map<std::string, int> runCounts() const {
        std::map<std::string, int> oCounts;
        for (const std::string& sLine : runs()) ++oCounts[sLine.substr(0, sLine.find(' '))];
        return oCounts;
    }

    std::string nextOutput() { return m_oDir.path() + "/out-" + std::to_string(m_nOutputs++); }

    // An uninterrupted run: what every trial of the variant must end with.
    void measure(Variant& oVariant) {
        resetSystem();
        std::vector<std::string> oArgs = oVariant.oArgs;
        oArgs.push_back("updateid=reference");
        runToEnd(oArgs, &oVariant.nUpdateMs);
        if (SandboxRecords::lines("reboot").size() != 1) {
            ADD_FAILURE() << oVariant.sName << ": the uninterrupted update did not ask for its reboot";
        }
        m_nRebootsSeen = SandboxRecords::lines("reboot").size();
        newBoot();
        runToEnd({"zetcmd=resume"}, &oVariant.nResumeMs);
        bootUntilDone(oArgs, "reference");
        oVariant.nFinalStatus = LogView::ofFile(storedLog("reference")).status();
        oVariant.oRuns = runCounts();
    }

    void checkEnd(const Variant& oVariant, const std::string& sUpdateId, const std::string& sRunningAtCut) {
        observeFiles();
        const LogView oStored = LogView::ofFile(storedLog(sUpdateId));
        if (oStored.status() != oVariant.nFinalStatus) {
            fault("final status " + std::to_string(oStored.status()) + ", uninterrupted " +
                  std::to_string(oVariant.nFinalStatus));
        }
        if (oStored.count("/BundleLog/Package") != static_cast<int>(oVariant.oIds.size())) {
            fault("the kept log has " + std::to_string(oStored.count("/BundleLog/Package")) +
                  " entries for " + std::to_string(oVariant.oIds.size()) + " packages");
        }
        const std::map<std::string, int> oCounts = runCounts();
        for (const std::string& sId : oVariant.oIds) {
            if (oStored.count("/BundleLog/Package[@releaseID='" + sId + "']") != 1) {
                fault(sId + " has not exactly one entry in the kept log");
            }
            const int nExpected = oVariant.oRuns.count(sId) != 0 ? oVariant.oRuns.at(sId) : 0;
            const int nRan = oCounts.count(sId) != 0 ? oCounts.at(sId) : 0;
            if (nRan != nExpected && !(sId == sRunningAtCut && nRan == nExpected + 1)) {
                fault(sId + " ran " + std::to_string(nRan) + " times, uninterrupted " +
                      std::to_string(nExpected) +
                      (sId == sRunningAtCut ? " (it was running at the cut)" : ""));
            }
        }
        ExclusiveUpdateLock oProbe;
        if (!oProbe.acquire()) fault("the update lock is still held");
        oProbe.release();
        for (const std::string& sName : logDirectory()) {
            if (sName != sUpdateId + ".xml" && sName != "reference.xml")
                fault("stray file /var/log/" + sName);
        }
        if (runShell("ls -d /var/tmp/zip* >/dev/null 2>&1") == 0)
            fault("stray extraction directory in /var/tmp");
        if (pathExists(kInitScript)) fault("the boot-time script is still installed");
        if (pathExists(kLockFile)) fault("the lock file is left");
    }

    unsigned m_nSeed = 0;
    std::mt19937 m_oRandom;
    int m_nTrial = 0;
    int m_nOutputs = 0;
    int m_nLogsSeen = 0;
    int m_nFaults = 0;
    int m_nManualResumes = 0;
    int m_nRestartedUpdates = 0;
    size_t m_nRebootsSeen = 0;
    std::vector<std::string> m_oFaults;
};

TEST_F(ReliabilityCampaign, KillAtRandomMomentsOfUpdateAndResume) {
    const int nTrials = settingOr("KIVO_RELIABILITY_TRIALS", 60);
    RebootStubAllowed oReboot;
    std::vector<Variant> oVariants;
    for (int i = 0; i < 6; ++i) {
        oVariants.push_back(makeVariant(i, i % 2 == 1));
        measure(oVariants.back());
    }
    int nUpdateCuts = 0;
    int nResumeCuts = 0;
    int nNotCut = 0;
    for (m_nTrial = 1; m_nTrial <= nTrials; ++m_nTrial) {
        const Variant& oVariant = oVariants[static_cast<size_t>(m_nTrial - 1) % oVariants.size()];
        resetSystem();
        m_nRebootsSeen = 0;
        const std::string sUpdateId = "trial-" + std::to_string(m_nTrial);
        std::vector<std::string> oArgs = oVariant.oArgs;
        oArgs.push_back("updateid=" + sUpdateId);
        const bool bCutResume = std::uniform_int_distribution<int>(0, 2)(m_oRandom) == 0;
        const int nPhaseMs = bCutResume ? oVariant.nResumeMs : oVariant.nUpdateMs;
        const int nDelayMs = std::uniform_int_distribution<int>(0, std::max(1, nPhaseMs))(m_oRandom);
        if (bCutResume) {
            runToEnd(oArgs);
            m_nRebootsSeen = SandboxRecords::lines("reboot").size();
            newBoot();
        }
        bool bCut = false;
        {
            Launcher oCall(bCutResume ? std::vector<std::string>{"zetcmd=resume"} : oArgs, nextOutput());
            if (!oCall.started()) fault("the launcher did not start");
            if (oCall.runningAfter(nDelayMs, [this] { observeRunningLog(); })) {
                oCall.cut();
                bCut = true;
            } else {
                observeAnswer(oCall.output(), "answer of the call that was not cut");
            }
        }
        const std::vector<std::string> oAtCut = runs();
        const std::string sRunningAtCut =
            bCut && !oAtCut.empty() ? oAtCut.back().substr(0, oAtCut.back().find(' ')) : std::string();
        (bCut ? (bCutResume ? nResumeCuts : nUpdateCuts) : nNotCut) += 1;
        observeFiles();

        // The machine comes up again.
        newBoot();
        m_nRebootsSeen = SandboxRecords::lines("reboot").size();
        const std::optional<std::string> oProgress = sendCmd({"zetcmd=progress", "updateid=" + sUpdateId});
        observeAnswer(oProgress.value_or(""), "progress after the cut");
        bootUntilDone(oArgs, sUpdateId);
        checkEnd(oVariant, sUpdateId, sRunningAtCut);
    }
    std::ostringstream oFigures;
    oFigures << "reliability: seed " << m_nSeed << ", " << nTrials << " trials on " << oVariants.size()
             << " bundles of 10-14 packages (half zipped): " << nUpdateCuts << " updates and " << nResumeCuts
             << " first resumes cut, " << nNotCut << " ended before the cut; " << m_nRestartedUpdates
             << " updates started again (cut before their first save), " << m_nManualResumes
             << " resumes by hand; " << m_nLogsSeen << " logs seen; " << m_nFaults << " faults";
    std::cout << oFigures.str() << std::endl;
    RecordProperty("figures", oFigures.str());
    EXPECT_EQ(0, m_nFaults) << [&] {
        std::string s;
        for (const std::string& sFault : m_oFaults) s += sFault + "\n";
        return s;
    }();
    EXPECT_EQ(0, m_nManualResumes) << "an update with reboot=true needed a person";
}

// Many callers at once, from several processes and from several threads of one host: exactly one
// update runs, every other caller is told one is in progress.
TEST_F(ReliabilityCampaign, RacingCallersRunExactlyOneUpdate) {
    const int nRounds = settingOr("KIVO_RELIABILITY_RACE_ROUNDS", 30);
    const int kProcesses = 8;
    const int kThreads = 8;
    BundleBuilder oBundle = bundle("race");
    oBundle.xup("ONLY", 0, "sleep 0.4\nexit 0").write();
    int nFaults = 0;
    for (int nRound = 1; nRound <= nRounds; ++nRound) {
        resetSystem();
        const std::vector<std::string> oArgs = {"zetcmd=update", "bundlepath=" + oBundle.directory(),
                                                "bundle=bundle.xml", "zetusrinfo=race",
                                                "updateid=race-" + std::to_string(nRound)};
        std::atomic<bool> bGo{false};
        std::vector<int> oThreadStatus(kThreads, -1);
        std::vector<std::thread> oThreads;
        for (int i = 0; i < kThreads; ++i) {
            oThreads.emplace_back([&, i] {
                while (!bGo) std::this_thread::yield();
                const std::optional<std::string> oAnswer = sendCmd(oArgs);
                oThreadStatus[static_cast<size_t>(i)] = oAnswer ? LogView(*oAnswer).status() : -2;
            });
        }
        std::vector<std::unique_ptr<Launcher>> oProcesses;
        for (int i = 0; i < kProcesses; ++i)
            oProcesses.push_back(std::make_unique<Launcher>(oArgs, nextOutput()));
        bGo = true;
        for (std::thread& oThread : oThreads) oThread.join();
        std::vector<int> oStatus = oThreadStatus;
        for (auto& pProcess : oProcesses) {
            pProcess->wait();
            oStatus.push_back(LogView(pProcess->output()).status());
        }
        const int nRan = static_cast<int>(std::count(oStatus.begin(), oStatus.end(), 0));
        const int nRefused = static_cast<int>(std::count(oStatus.begin(), oStatus.end(), 3077));
        const size_t nRuns = runs().size();
        if (nRan != 1 || nRefused != kProcesses + kThreads - 1 || nRuns != 1) {
            ++nFaults;
            ADD_FAILURE() << "round " << nRound << ": " << nRan << " ran, " << nRefused
                          << " refused, package ran " << nRuns << " times";
        }
    }
    std::cout << "reliability: " << nRounds << " rounds of " << kProcesses << " processes and " << kThreads
              << " threads calling update at once; " << nFaults << " faults" << std::endl;
}

// progress from another process while an update runs: every answer is a whole log and the
// percentage never goes back.
TEST_F(ReliabilityCampaign, ProgressDuringAnUpdateIsWholeAndNeverGoesBack) {
    const int nReads = settingOr("KIVO_RELIABILITY_PROGRESS_READS", 2000);
    BundleBuilder oBundle = bundle("watched");
    const std::string sGo = m_oDir.path() + "/go";
    for (int i = 0; i < 9; ++i) oBundle.xup("W" + std::to_string(i), 0, "sleep 0.02\nexit 0");
    oBundle.xup("WAIT", 0, "while [ ! -f " + shellQuote(sGo) + " ]; do sleep 0.01; done\nexit 0");
    oBundle.xup("LAST", 0, "exit 0").write();
    Launcher oUpdate({"zetcmd=update", "bundlepath=" + oBundle.directory(), "bundle=bundle.xml",
                      "zetusrinfo=u", "updateid=watched"},
                     nextOutput());
    while (!pathExists(kRunningLog) && oUpdate.runningAfter(1)) {
    }
    int nAnswers = 0;
    int nBad = 0;
    int nBackwards = 0;
    int nLast = -1;
    bool bEnded = false;
    while (!bEnded) {
        if (nAnswers == nReads) writeFile(sGo, "");
        bEnded = nAnswers > nReads && !oUpdate.runningAfter(0);
        const std::optional<std::string> oAnswer = sendCmd({"zetcmd=progress", "updateid=watched"});
        const LogView oView(oAnswer.value_or(""));
        ++nAnswers;
        // The finished log is in place before the running one goes: never "nothing in progress".
        if (!oView.wellFormed() || oView.status() != 0) {
            ++nBad;
            continue;
        }
        const int nPercent = std::atoi(oView.attr("/BundleLog/Progress", "value").value_or("100").c_str());
        if (nPercent < nLast) ++nBackwards;
        nLast = nPercent;
    }
    std::cout << "reliability: " << nAnswers << " progress answers during an update; " << nBad
              << " not whole, " << nBackwards << " going back" << std::endl;
    EXPECT_GE(nAnswers, nReads);
    EXPECT_EQ(0, nBad);
    EXPECT_EQ(0, nBackwards);
    EXPECT_EQ(100, nLast);
    EXPECT_EQ(0, LogView::ofFile(storedLog("watched")).status());
}

}  // namespace
}  // namespace e2e
