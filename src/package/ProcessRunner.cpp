#include "package/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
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
#include "sys/Spawn.h"
#include "vornsupt/VornCommandLine.h"
#include "vornsupt/VornExecuteProgram.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

// The request every form builds: the program and its arguments, the rest left to the caller.
sys::SpawnRequest makeRequest(const VornString& sProgram, const std::vector<VornString>& oArguments,
                              bool bSearchPath, bool bWithoutPreload) {
    sys::SpawnRequest oRequest;
    oRequest.sProgram = sProgram;
    oRequest.oArguments = oArguments;
    oRequest.bSearchPath = bSearchPath;
    oRequest.bWithoutPreload = bWithoutPreload;
    return oRequest;
}

void logStartFailure(const VornString& sCmdLine, const VornString& sWorkingDirectory,
                     const sys::SpawnResult& oStart) {
    switch (oStart.eFailed) {
        case sys::SpawnStep::eStdInput:
            VLOG(1) << "VornExecuteProgram: could not duplicate requested standard input handle: "
                    << sCmdLine;
            break;
        case sys::SpawnStep::eStdOutput:
        case sys::SpawnStep::eStdError:
            VLOG(1) << "VornExecuteProgram: could not duplicate requested standard output handle: "
                    << sCmdLine;
            break;
        case sys::SpawnStep::eDirectory:
            VLOG(1) << "VornExecuteProgram: could not change to working directory: |" << sWorkingDirectory
                    << "|, " << sys::errnoMessage(oStart.nErrno);
            break;
        default:
            VLOG(1) << "VornExecuteProgram: could not start program: |" << sCmdLine << "|, "
                    << sys::errnoMessage(oStart.nErrno);
            break;
    }
}

int decodeStatusHack2(const sys::ChildExit& oExit) {
    if (oExit.exited()) {
        VLOG(4) << "VornExecuteProgramExLinuxHack2: process completed with status " << oExit.exitCode();
        return oExit.exitCode();
    }
    if (oExit.signaled()) {
        VLOG(2) << "VornExecuteProgramExLinuxHack2: process was signaled with status " << oExit.signal();
    } else if (oExit.stopped()) {
        VLOG(2) << "VornExecuteProgramExLinuxHack2: process was stopped with status " << oExit.stopSignal();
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

bool VornExecuteProgramExLinuxHack(const VornString& sCmdLine, const std::vector<VornString>& oArguments,
                                   const VornString& sWorkingDirectory, int hStdInput, int hStdOutput,
                                   bool bWait, int* phProcessHandle, int* piReturnStatus, bool useExecvp,
                                   int* piStartErrno, int hStdError) {
    VLOG(4) << "VornExecuteProgramEx: Executing |" << sCmdLine << "|";
    store(piStartErrno, 0);
    if (oArguments.empty()) {
        store(piReturnStatus, -1);
        store(piStartErrno, ENOENT);
        VLOG(1) << "VornExecuteProgram: could not fork child process: " << sCmdLine << " (no program named)";
        return false;
    }
    sys::SpawnRequest oRequest = makeRequest(oArguments[0], oArguments, useExecvp, true);
    oRequest.sWorkingDirectory = sWorkingDirectory;
    oRequest.hStdInput = (hStdInput == -1 || hStdInput == 0) ? -1 : hStdInput;
    oRequest.hStdOutput = (hStdOutput == -1 || hStdOutput == 1) ? -1 : hStdOutput;
    oRequest.hStdError = (hStdError == -1 || hStdError == 2) ? -1 : hStdError;
    VLOG(5) << "VornExecuteProgram: " << sCmdLine;
    for (size_t i = 0; i < oArguments.size(); ++i) {
        VLOG(5) << "VornExecuteProgram: argv[" << i << "] = " << oArguments[i];
    }

    const sys::SpawnResult oStart = sys::spawnProgram(oRequest);
    VLOG(5) << "VornExecuteProgram: child process id: " << oStart.nPid;
    if (!oStart.started()) {
        // The program could not be started: no status of it, the start's errno instead.
        logStartFailure(sCmdLine, sWorkingDirectory, oStart);
        store(piStartErrno, oStart.nErrno);
        if (bWait) {
            VLOG(5) << "VornExecuteProgram: no child process started the program; status -1";
            store(piReturnStatus, -1);
        } else {
            store(phProcessHandle, -1);
        }
        return true;
    }
    if (!bWait) {
        store(phProcessHandle, oStart.nPid);
        return true;
    }

    VLOG(5) << "VornExecuteProgram: waiting for process " << oStart.nPid;
    const sys::ChildExit oExit = sys::waitForChild(oStart.nPid);
    VLOG(5) << "VornExecuteProgram: waitpid returned " << (oExit.bWaited ? oStart.nPid : -1)
            << ", status = " << oExit.nStatus;
    store(piReturnStatus, VornDecodeExitStatus(oStart.nPid, oExit));
    return true;
}

bool VornExecuteProgramExLinuxHack2(const VornString& sCommandPath, const std::vector<VornString>& oArguments,
                                    const VornString& sCmdLine, const VornString& outputFile,
                                    int* piReturnStatus, int* piStartErrno) {
    VLOG(4) << "VornExecuteProgramExLinuxHack2: Executing |" << sCmdLine << "|";
    store(piStartErrno, 0);
    sys::SpawnRequest oRequest = makeRequest(sCommandPath, oArguments, false, false);
    sys::ScopedFd oOutput;
    if (!outputFile.empty()) {
        oOutput = sys::ScopedFd::openTruncated(outputFile);
        oRequest.hStdOutput = oOutput.get();
        oRequest.hStdError = oOutput.get();
    }

    const sys::SpawnResult oStart = sys::spawnProgram(oRequest);
    oOutput.close();
    if (!oStart.started()) {
        store(piStartErrno, oStart.nErrno);
        if (oStart.eFailed == sys::SpawnStep::eStdOutput) {
            VLOG(1) << "VornExecuteProgramExLinuxHack2: dup2(STDOUT) ERROR";
        } else if (oStart.eFailed == sys::SpawnStep::eStdError) {
            VLOG(1) << "VornExecuteProgramExLinuxHack2: dup2(STDERR) ERROR";
        } else {
            VLOG(1) << "VornExecuteProgramExLinuxHack2: could not start program: |" << sCommandPath << "|, "
                    << sys::errnoMessage(oStart.nErrno);
        }
        *piReturnStatus = -1;
        return true;
    }

    const sys::ChildExit oExit = sys::waitForChild(oStart.nPid);
    const int nStatus = oExit.nStatus;
    VLOG(4) << "VornExecuteProgramExLinuxHack2: execv() returned " << nStatus
            << ", WIFEXITED() = " << WIFEXITED(nStatus) << ", WEXITSTATUS() = " << WEXITSTATUS(nStatus)
            << ", WIFSIGNALED() = " << WIFSIGNALED(nStatus) << ", WTERMSIG() = " << WTERMSIG(nStatus)
            << ", WIFSTOPPED() = " << WIFSTOPPED(nStatus) << ", WSTOPSIG() = " << WSTOPSIG(nStatus);
    if (!oExit.bWaited) {
        *piReturnStatus = oExit.nErrno;
        VLOG(1) << "VornExecuteProgramExLinuxHack2: errno = " << oExit.nErrno
                << ", desc = " << sys::errnoDescription(oExit.nErrno);
        return false;
    }
    *piReturnStatus = decodeStatusHack2(oExit);
    return true;
}

ProcessRunner::ProcessRunner(const VornString& sPath, const std::vector<VornString>& oArgs)
    : m_sPath(sPath), m_oArgs(oArgs) {}

bool ProcessRunner::run(VornString* pOutput, VornString* pErrors) {
    m_bExited = false;
    m_nExitCode = -1;
    m_nSignal = 0;
    m_nExecErrno = 0;

    sys::SpawnRequest oRequest = makeRequest(m_sPath, m_oArgs, false, false);
    sys::ScopedFd oNull = sys::ScopedFd::open("/dev/null", O_RDONLY);
    sys::ScopedFd oOutRead, oOutWrite, oErrRead, oErrWrite;
    if (!oNull.valid() || (pOutput != nullptr && !makePipe(oOutRead, oOutWrite)) ||
        (pErrors != nullptr && !makePipe(oErrRead, oErrWrite))) {
        m_nExecErrno = errno;
        return false;
    }
    oRequest.hStdInput = oNull.get();
    oRequest.hStdOutput = oOutWrite.get();
    oRequest.hStdError = oErrWrite.get();

    const sys::SpawnResult oStart = sys::spawnProgram(oRequest);
    // The pipes end when the child does only once no write end is left here.
    oNull.close();
    oOutWrite.close();
    oErrWrite.close();
    if (!oStart.started()) {
        // As a child that could not become the program would have: its exit status is the errno.
        m_nExecErrno = oStart.nErrno != 0 ? oStart.nErrno : EIO;
        m_nExitCode = m_nExecErrno;
        if (pOutput != nullptr) pOutput->clear();
        if (pErrors != nullptr) pErrors->clear();
        return true;
    }
    collect(oOutRead.get(), pOutput, oErrRead.get(), pErrors);

    const sys::ChildExit oExit = sys::waitForChild(oStart.nPid);
    if (oExit.exited()) {
        m_bExited = true;
        m_nExitCode = oExit.exitCode();
    } else if (oExit.signaled()) {
        m_nSignal = oExit.signal();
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
