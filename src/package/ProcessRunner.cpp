#include "package/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "sys/ErrnoText.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornCommandLine.h"
#include "vornsupt/VornLogging.h"

extern char** environ;

using namespace VornSupport;

namespace {

// The step at which a child gave up before becoming the program.
enum ChildStep : int { eStepStdInput = 1, eStepStdOutput, eStepStdError, eStepDirectory, eStepExec };

// Sent by the child through the report pipe when it could not become the program.
struct ChildReport {
    int nStep;
    int nErrno;
};

// Everything the child touches, built before fork.
struct ChildPlan {
    std::vector<VornString> oCandidates;  // program files tried with execve, in order
    std::vector<VornString> oArguments;
    std::vector<VornString> oEnvironment;
    std::vector<char*> oArgv;
    std::vector<char*> oEnvp;
    VornString sWorkingDirectory;
    int hStdInput = -1;
    int hStdOutput = -1;
    int hStdError = -1;
};

std::vector<char*> pointerVector(std::vector<VornString>& oStrings) {
    std::vector<char*> oPointers;
    oPointers.reserve(oStrings.size() + 1);
    for (VornString& s : oStrings) oPointers.push_back(&s[0]);
    oPointers.push_back(nullptr);
    return oPointers;
}

std::vector<VornString> environmentCopy(bool bWithoutPreload) {
    std::vector<VornString> oResult;
    for (char** pp = environ; pp != nullptr && *pp != nullptr; ++pp) {
        if (bWithoutPreload && std::strncmp(*pp, "LD_PRELOAD=", 11) == 0) continue;
        oResult.emplace_back(*pp);
    }
    return oResult;
}

VornString environmentValue(const std::vector<VornString>& oEnvironment, const char* pszName) {
    const size_t nLength = std::strlen(pszName);
    for (const VornString& s : oEnvironment) {
        if (s.size() > nLength && s.compare(0, nLength, pszName) == 0 && s[nLength] == '=') {
            return s.substr(nLength + 1);
        }
    }
    return VornString();
}

// The files execvp would try for sProgram, in its order; no shell is ever tried for a file that
// is not a valid executable.
std::vector<VornString> programCandidates(const VornString& sProgram, bool bSearchPath,
                                          const std::vector<VornString>& oEnvironment) {
    if (!bSearchPath || sProgram.empty() || sProgram.find('/') != VornString::npos) return {sProgram};
    bool bHasPath = false;
    for (const VornString& s : oEnvironment) bHasPath = bHasPath || s.compare(0, 5, "PATH=") == 0;
    const VornString sPath = bHasPath ? environmentValue(oEnvironment, "PATH") : VornString("/bin:/usr/bin");
    std::vector<VornString> oResult;
    size_t nStart = 0;
    for (;;) {
        const size_t nEnd = sPath.find(':', nStart);
        const VornString sDir =
            sPath.substr(nStart, nEnd == VornString::npos ? VornString::npos : nEnd - nStart);
        oResult.push_back(sDir.empty() ? sProgram : sDir + "/" + sProgram);
        if (nEnd == VornString::npos) break;
        nStart = nEnd + 1;
    }
    return oResult;
}

ChildPlan makePlan(const VornString& sProgram, const std::vector<VornString>& oArguments, bool bSearchPath,
                   bool bWithoutPreload) {
    ChildPlan oPlan;
    oPlan.oArguments = oArguments;
    oPlan.oEnvironment = environmentCopy(bWithoutPreload);
    oPlan.oCandidates = programCandidates(sProgram, bSearchPath, oPlan.oEnvironment);
    oPlan.oArgv = pointerVector(oPlan.oArguments);
    oPlan.oEnvp = pointerVector(oPlan.oEnvironment);
    return oPlan;
}

[[noreturn]] void reportAndExit(int hReport, int nStep, int nErrno) {
    const ChildReport oReport{nStep, nErrno};
    const char* p = reinterpret_cast<const char*>(&oReport);
    size_t nLeft = sizeof oReport;
    while (nLeft > 0) {
        const ssize_t nWritten = write(hReport, p, nLeft);
        if (nWritten < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += nWritten;
        nLeft -= static_cast<size_t>(nWritten);
    }
    _exit(nErrno);
}

// The child may only call async-signal-safe functions until exec. It starts with every signal
// blocked (see launch); handlers of the host are reset before the signals are let through, and the
// program starts with an empty mask and SIGPIPE at its default.
[[noreturn]] void runChild(const ChildPlan& oPlan, int hReport) {
    for (int nSignal = 1; nSignal < NSIG; ++nSignal) {
        struct sigaction oAction;
        if (sigaction(nSignal, nullptr, &oAction) != 0) continue;
        if (oAction.sa_handler == SIG_DFL) continue;
        if (oAction.sa_handler == SIG_IGN && nSignal != SIGPIPE) continue;
        oAction.sa_handler = SIG_DFL;
        oAction.sa_flags = 0;
        sigaction(nSignal, &oAction, nullptr);
    }
    sigset_t oEmpty;
    sigemptyset(&oEmpty);
    sigprocmask(SIG_SETMASK, &oEmpty, nullptr);
    // Copies above the standard descriptors first, so that one redirection cannot overwrite the
    // source of another; they are close-on-exec and vanish with the exec.
    const int aSources[3] = {oPlan.hStdInput, oPlan.hStdOutput, oPlan.hStdError};
    const int aSteps[3] = {eStepStdInput, eStepStdOutput, eStepStdError};
    int aCopies[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (aSources[i] < 0) continue;
        aCopies[i] = fcntl(aSources[i], F_DUPFD_CLOEXEC, 3);
        if (aCopies[i] < 0) reportAndExit(hReport, aSteps[i], errno);
    }
    for (int i = 0; i < 3; ++i) {
        if (aCopies[i] >= 0 && dup2(aCopies[i], i) < 0) reportAndExit(hReport, aSteps[i], errno);
    }
    if (!oPlan.sWorkingDirectory.empty() && chdir(oPlan.sWorkingDirectory.c_str()) != 0) {
        reportAndExit(hReport, eStepDirectory, errno);
    }
    int nErrno = ENOENT;
    bool bDenied = false;
    for (const VornString& sCandidate : oPlan.oCandidates) {
        execve(sCandidate.c_str(), oPlan.oArgv.data(), oPlan.oEnvp.data());
        nErrno = errno;
        if (nErrno == EACCES) {
            bDenied = true;
        } else if (nErrno != ENOENT && nErrno != ENOTDIR && nErrno != ESTALE && nErrno != ENODEV &&
                   nErrno != ETIMEDOUT) {
            reportAndExit(hReport, eStepExec, nErrno);
        }
    }
    reportAndExit(hReport, eStepExec, bDenied ? EACCES : nErrno);
}

// A descriptor at 3 or above: the child's redirections then never overwrite the report pipe.
int aboveStandardStreams(int hFd) {
    if (hFd < 0 || hFd > 2) return hFd;
    const int hMoved = fcntl(hFd, F_DUPFD_CLOEXEC, 3);
    close(hFd);
    return hMoved;
}

// A started child, or the reason why none was made.
struct Launch {
    pid_t nPid = -1;
    int nForkErrno = 0;
    sys::ScopedFd oReport;  // read end of the report pipe
};

Launch launch(const ChildPlan& oPlan) {
    Launch oLaunch;
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0) {
        oLaunch.nForkErrno = errno;
        return oLaunch;
    }
    sys::ScopedFd oRead(aboveStandardStreams(aPipe[0]));
    sys::ScopedFd oWrite(aboveStandardStreams(aPipe[1]));
    if (!oRead.valid() || !oWrite.valid()) {
        oLaunch.nForkErrno = errno;
        return oLaunch;
    }
    // No handler of the host may run in the child before its handlers are reset.
    sigset_t oAll;
    sigset_t oHostMask;
    sigfillset(&oAll);
    pthread_sigmask(SIG_SETMASK, &oAll, &oHostMask);
    oLaunch.nPid = fork();
    if (oLaunch.nPid == 0) runChild(oPlan, oWrite.get());
    const int nForkErrno = errno;
    pthread_sigmask(SIG_SETMASK, &oHostMask, nullptr);
    if (oLaunch.nPid < 0) {
        oLaunch.nForkErrno = nForkErrno;
        return oLaunch;
    }
    oLaunch.oReport = std::move(oRead);
    return oLaunch;
}

// Reads the child's report. Blocking waits until the child execs or ends; otherwise only what is
// already written is read (the child has ended, so its report, if any, is there).
bool readReport(int hRead, bool bBlocking, ChildReport& oReport) {
    if (!bBlocking) fcntl(hRead, F_SETFL, fcntl(hRead, F_GETFL) | O_NONBLOCK);
    char* p = reinterpret_cast<char*>(&oReport);
    size_t nRead = 0;
    while (nRead < sizeof oReport) {
        const ssize_t n = read(hRead, p + nRead, sizeof oReport - nRead);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        nRead += static_cast<size_t>(n);
    }
    return nRead == sizeof oReport;
}

pid_t waitForChild(pid_t nPid, int* pnStatus) {
    pid_t nResult;
    do {
        nResult = waitpid(nPid, pnStatus, 0);
    } while (nResult < 0 && errno == EINTR);
    return nResult;
}

void logStartFailure(const VornString& sCmdLine, const VornString& sWorkingDirectory,
                     const ChildReport& oReport) {
    switch (oReport.nStep) {
        case eStepStdInput:
            VLOG(1) << "VornExecuteProgram: could not duplicate requested standard input handle: "
                    << sCmdLine;
            break;
        case eStepStdOutput:
        case eStepStdError:
            VLOG(1) << "VornExecuteProgram: could not duplicate requested standard output handle: "
                    << sCmdLine;
            break;
        case eStepDirectory:
            VLOG(1) << "VornExecuteProgram: could not change to working directory: |" << sWorkingDirectory
                    << "|, " << sys::errnoMessage(oReport.nErrno);
            break;
        default:
            VLOG(1) << "VornExecuteProgram: could not start program: |" << sCmdLine << "|, "
                    << sys::errnoMessage(oReport.nErrno);
            break;
    }
}

int decodeStatus(pid_t nPid, pid_t nWaitResult, int nStatus) {
    if (nWaitResult == nPid && WIFEXITED(nStatus)) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " completed with status "
                << WEXITSTATUS(nStatus);
        return WEXITSTATUS(nStatus);
    }
    if (nWaitResult == nPid && WIFSIGNALED(nStatus)) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " was signaled with status "
                << WTERMSIG(nStatus);
    } else if (nWaitResult == nPid && WIFSTOPPED(nStatus)) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " was stopped with status "
                << WSTOPSIG(nStatus);
    } else {
        VLOG(5) << "VornExecuteProgram: Can't Get Exit Status " << nPid;
    }
    return -1;
}

int decodeStatusHack2(int nStatus) {
    if (WIFEXITED(nStatus)) {
        VLOG(4) << "VornExecuteProgramExLinuxHack2: process completed with status " << WEXITSTATUS(nStatus);
        return WEXITSTATUS(nStatus);
    }
    if (WIFSIGNALED(nStatus)) {
        VLOG(2) << "VornExecuteProgramExLinuxHack2: process was signaled with status " << WTERMSIG(nStatus);
    } else if (WIFSTOPPED(nStatus)) {
        VLOG(2) << "VornExecuteProgramExLinuxHack2: process was stopped with status " << WSTOPSIG(nStatus);
    } else {
        VLOG(2) << "VornExecuteProgramExLinuxHack2: no exit status available; returning -1";
    }
    return -1;
}

void store(int* pTarget, int nValue) {
    if (pTarget != nullptr) *pTarget = nValue;
}

bool makePipe(sys::ScopedFd& oRead, sys::ScopedFd& oWrite) {
    int aFds[2];
    if (pipe2(aFds, O_CLOEXEC) != 0) return false;
    oRead = sys::ScopedFd(aFds[0]);
    oWrite = sys::ScopedFd(aFds[1]);
    return true;
}

// Reads both pipes (either may be -1) to their end, without letting a full one block the child.
void collect(int hOut, VornString* pOutput, int hErr, VornString* pErrors) {
    if (pOutput != nullptr) pOutput->clear();
    if (pErrors != nullptr) pErrors->clear();
    struct pollfd aFds[2] = {{hOut, POLLIN, 0}, {hErr, POLLIN, 0}};
    VornString* aTargets[2] = {pOutput, pErrors};
    char aBuffer[4096];
    while (aFds[0].fd >= 0 || aFds[1].fd >= 0) {
        if (poll(aFds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (aFds[i].fd < 0 || aFds[i].revents == 0) continue;
            const ssize_t n = read(aFds[i].fd, aBuffer, sizeof aBuffer);
            if (n > 0) {
                aTargets[i]->append(aBuffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                aFds[i].fd = -1;
            }
        }
    }
}

}  // namespace

std::vector<VornString> splitProgramCommandLine(const VornString& sCmdLine) {
    VornString sLine = sCmdLine;
    if (!sLine.empty() && !std::isalnum(static_cast<unsigned char>(sLine.back()))) sLine.pop_back();
    std::vector<VornString> oArguments;
    VornParseCommandLine(sLine, oArguments);
    return oArguments;
}

std::vector<VornString> splitAtBlanks(const VornString& sText) {
    std::vector<VornString> oWords;
    VornTokenizer oTokenizer(sText, " ");
    while (oTokenizer.hasMoreTokens()) oWords.push_back(oTokenizer.nextToken());
    return oWords;
}

bool VornExecuteProgramExLinuxHack(const VornString& sCmdLine, int hStdInput, int hStdOutput, bool bWait,
                                   int* phProcessHandle, int* piReturnStatus, bool useExecvp) {
    return VornExecuteProgramExLinuxHack(sCmdLine, splitProgramCommandLine(sCmdLine), VornString(), hStdInput,
                                         hStdOutput, bWait, phProcessHandle, piReturnStatus, useExecvp,
                                         nullptr);
}

bool VornExecuteProgramExLinuxHack(const VornString& sCmdLine, const std::vector<VornString>& oArguments,
                                   const VornString& sWorkingDirectory, int hStdInput, int hStdOutput,
                                   bool bWait, int* phProcessHandle, int* piReturnStatus, bool useExecvp,
                                   int* piStartErrno) {
    VLOG(4) << "VornExecuteProgramEx: Executing |" << sCmdLine << "|";
    store(piStartErrno, 0);
    if (oArguments.empty()) {
        store(piReturnStatus, -1);
        store(piStartErrno, ENOENT);
        VLOG(1) << "VornExecuteProgram: could not fork child process: " << sCmdLine << " (no program named)";
        return false;
    }
    ChildPlan oPlan = makePlan(oArguments[0], oArguments, useExecvp, true);
    oPlan.sWorkingDirectory = sWorkingDirectory;
    oPlan.hStdInput = (hStdInput == -1 || hStdInput == 0) ? -1 : hStdInput;
    oPlan.hStdOutput = (hStdOutput == -1 || hStdOutput == 1) ? -1 : hStdOutput;
    VLOG(5) << "VornExecuteProgram: " << sCmdLine;
    for (size_t i = 0; i < oArguments.size(); ++i) {
        VLOG(5) << "VornExecuteProgram: argv[" << i << "] = " << oArguments[i];
    }

    Launch oLaunch = launch(oPlan);
    VLOG(5) << "VornExecuteProgram: child process id: " << oLaunch.nPid;
    if (oLaunch.nPid < 0) {
        store(piReturnStatus, -1);
        store(piStartErrno, oLaunch.nForkErrno);
        VLOG(1) << "VornExecuteProgram: could not fork child process: " << sCmdLine << ", "
                << sys::errnoMessage(oLaunch.nForkErrno);
        return false;
    }

    ChildReport oReport{0, 0};
    if (!bWait) {
        if (readReport(oLaunch.oReport.get(), true, oReport)) {
            logStartFailure(sCmdLine, sWorkingDirectory, oReport);
            store(piStartErrno, oReport.nErrno);
        }
        store(phProcessHandle, oLaunch.nPid);
        return true;
    }

    VLOG(5) << "VornExecuteProgram: waiting for process " << oLaunch.nPid;
    int nStatus = 0;
    const pid_t nWaitResult = waitForChild(oLaunch.nPid, &nStatus);
    VLOG(5) << "VornExecuteProgram: waitpid returned " << nWaitResult << ", status = " << nStatus;
    const bool bStartFailed = readReport(oLaunch.oReport.get(), false, oReport);
    if (bStartFailed) {
        logStartFailure(sCmdLine, sWorkingDirectory, oReport);
        store(piStartErrno, oReport.nErrno);
    }
    if (piReturnStatus == nullptr) return true;
    if (bStartFailed) {
        VLOG(5) << "VornExecuteProgram: child process " << oLaunch.nPid
                << " did not start the program; status -1";
        *piReturnStatus = -1;
    } else {
        *piReturnStatus = decodeStatus(oLaunch.nPid, nWaitResult, nStatus);
    }
    return true;
}

bool VornExecuteProgramLinuxHack(const VornString& sCmdLine, bool bWait, int* phProcessHandle,
                                 int* piReturnStatus) {
    VLOG(5) << "VornExecuteProgramLinuxHack: Executing " << sCmdLine;
    return VornExecuteProgramExLinuxHack(sCmdLine, -1, -1, bWait, phProcessHandle, piReturnStatus, false);
}

bool VornExecuteProgramExLinuxHack2(const VornString& sCommandPath, const VornString& sCmdLine,
                                    const VornString& outputFile, int* piReturnStatus) {
    std::vector<VornString> oWords = splitAtBlanks(sCmdLine);
    std::vector<VornString> oArguments{"setup.sh"};
    if (!oWords.empty()) oArguments.insert(oArguments.end(), oWords.begin() + 1, oWords.end());
    return VornExecuteProgramExLinuxHack2(sCommandPath, oArguments, sCmdLine, outputFile, piReturnStatus,
                                          nullptr);
}

bool VornExecuteProgramExLinuxHack2(const VornString& sCommandPath, const std::vector<VornString>& oArguments,
                                    const VornString& sCmdLine, const VornString& outputFile,
                                    int* piReturnStatus, int* piStartErrno) {
    VLOG(4) << "VornExecuteProgramExLinuxHack2: Executing |" << sCmdLine << "|";
    store(piStartErrno, 0);
    ChildPlan oPlan = makePlan(sCommandPath, oArguments, false, false);
    sys::ScopedFd oOutput;
    if (!outputFile.empty()) {
        oOutput = sys::ScopedFd::openTruncated(outputFile.c_str());
        oPlan.hStdOutput = oOutput.get();
        oPlan.hStdError = oOutput.get();
    }

    Launch oLaunch = launch(oPlan);
    oOutput.close();
    if (oLaunch.nPid < 0) {
        *piReturnStatus = -1;
        store(piStartErrno, oLaunch.nForkErrno);
        return false;
    }

    int nStatus = 0;
    const pid_t nWaitResult = waitForChild(oLaunch.nPid, &nStatus);
    const int nWaitErrno = errno;
    VLOG(4) << "VornExecuteProgramExLinuxHack2: execv() returned " << nStatus
            << ", WIFEXITED() = " << WIFEXITED(nStatus) << ", WEXITSTATUS() = " << WEXITSTATUS(nStatus)
            << ", WIFSIGNALED() = " << WIFSIGNALED(nStatus) << ", WTERMSIG() = " << WTERMSIG(nStatus)
            << ", WIFSTOPPED() = " << WIFSTOPPED(nStatus) << ", WSTOPSIG() = " << WSTOPSIG(nStatus);
    ChildReport oReport{0, 0};
    const bool bStartFailed = readReport(oLaunch.oReport.get(), false, oReport);
    if (bStartFailed) {
        store(piStartErrno, oReport.nErrno);
        if (oReport.nStep == eStepStdOutput) {
            VLOG(1) << "VornExecuteProgramExLinuxHack2: dup2(STDOUT) ERROR";
        } else if (oReport.nStep == eStepStdError) {
            VLOG(1) << "VornExecuteProgramExLinuxHack2: dup2(STDERR) ERROR";
        } else {
            VLOG(1) << "VornExecuteProgramExLinuxHack2: could not start program: |" << sCommandPath << "|, "
                    << sys::errnoMessage(oReport.nErrno);
        }
    }
    if (nWaitResult < 0) {
        *piReturnStatus = nWaitErrno;
        VLOG(1) << "VornExecuteProgramExLinuxHack2: errno = " << nWaitErrno
                << ", desc = " << sys::errnoDescription(nWaitErrno);
        return false;
    }
    *piReturnStatus = bStartFailed ? -1 : decodeStatusHack2(nStatus);
    return true;
}

ProcessRunner::ProcessRunner(const VornString& sPath, const std::vector<VornString>& oArgs)
    : m_sPath(sPath), m_oArgs(oArgs) {}

bool ProcessRunner::run(VornString* pOutput, VornString* pErrors) {
    m_bExited = false;
    m_nExitCode = -1;
    m_nSignal = 0;
    m_nExecErrno = 0;

    ChildPlan oPlan = makePlan(m_sPath, m_oArgs, false, false);
    sys::ScopedFd oNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
    sys::ScopedFd oOutRead, oOutWrite, oErrRead, oErrWrite;
    if (!oNull.valid() || (pOutput != nullptr && !makePipe(oOutRead, oOutWrite)) ||
        (pErrors != nullptr && !makePipe(oErrRead, oErrWrite))) {
        m_nExecErrno = errno;
        return false;
    }
    oPlan.hStdInput = oNull.get();
    oPlan.hStdOutput = oOutWrite.get();
    oPlan.hStdError = oErrWrite.get();

    Launch oLaunch = launch(oPlan);
    // The pipes end when the child does only once no write end is left here.
    oNull.close();
    oOutWrite.close();
    oErrWrite.close();
    if (oLaunch.nPid < 0) {
        m_nExecErrno = oLaunch.nForkErrno;
        return false;
    }
    collect(oOutRead.get(), pOutput, oErrRead.get(), pErrors);

    int nStatus = 0;
    const pid_t nWaited = waitForChild(oLaunch.nPid, &nStatus);
    ChildReport oReport{0, 0};
    if (readReport(oLaunch.oReport.get(), false, oReport)) {
        m_nExecErrno = oReport.nErrno != 0 ? oReport.nErrno : EIO;
    }
    if (nWaited == oLaunch.nPid) {
        if (WIFEXITED(nStatus)) {
            m_bExited = true;
            m_nExitCode = WEXITSTATUS(nStatus);
        } else if (WIFSIGNALED(nStatus)) {
            m_nSignal = WTERMSIG(nStatus);
        }
    }
    return true;
}

VornString ProcessRunner::describe() const {
    std::ostringstream oText;
    oText << "program: |" << m_sPath << "|";
    if (m_nExecErrno != 0) {
        oText << ", could not be run, " << sys::errnoMessage(m_nExecErrno);
    } else if (m_bExited) {
        oText << ", exit status " << m_nExitCode;
    } else if (m_nSignal != 0) {
        oText << ", killed by signal " << m_nSignal;
    } else {
        oText << ", no status";
    }
    return oText.str();
}
