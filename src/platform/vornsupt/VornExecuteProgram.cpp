#include "vornsupt/VornExecuteProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/ErrnoText.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornCommandLine.h"
#include "vornsupt/VornLogging.h"

extern char** environ;

namespace VornSupport {

namespace {

// The files to try for sProgram, in order: the name itself when it has a slash, else each
// directory of PATH (the default search path when PATH is unset).
std::vector<VornString> candidatePaths(const VornString& sProgram) {
    if (sProgram.find('/') != VornString::npos) return {sProgram};
    const char* pszPath = std::getenv("PATH");
    const VornString sSearch = pszPath != nullptr ? pszPath : "/bin:/usr/bin";
    std::vector<VornString> oPaths;
    size_t nStart = 0;
    for (;;) {
        const size_t nColon = sSearch.find(':', nStart);
        VornString sDir =
            sSearch.substr(nStart, nColon == VornString::npos ? VornString::npos : nColon - nStart);
        if (sDir.empty()) sDir = ".";
        oPaths.push_back(sDir + "/" + sProgram);
        if (nColon == VornString::npos) break;
        nStart = nColon + 1;
    }
    return oPaths;
}

int decodeStatus(pid_t nPid, int nWaitStatus) {
    if (WIFEXITED(nWaitStatus)) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " completed with status "
                << WEXITSTATUS(nWaitStatus);
        return WEXITSTATUS(nWaitStatus);
    }
    if (WIFSIGNALED(nWaitStatus)) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " was signaled with status "
                << WTERMSIG(nWaitStatus);
    }
    return -1;
}

pid_t waitForChild(pid_t nPid, int& nWaitStatus) {
    pid_t nResult = 0;
    do {
        nResult = ::waitpid(nPid, &nWaitStatus, 0);
    } while (nResult < 0 && errno == EINTR);
    return nResult;
}

}  // namespace

bool VornExecuteProgram(const VornString& sCommandLine, bool bWait, int* phProcessHandle,
                        int* piReturnStatus) {
    VLOG(4) << "VornExecuteProgram: Executing |" << sCommandLine << "|";
    if (piReturnStatus != nullptr) *piReturnStatus = -1;

    std::vector<VornString> oArguments;
    VornParseCommandLine(sCommandLine, oArguments);
    if (oArguments.empty()) {
        VLOG(1) << "VornExecuteProgram: empty command line";
        return false;
    }
    // Everything the child needs is built before fork.
    std::vector<char*> oArgv;
    for (VornString& sArgument : oArguments) oArgv.push_back(&sArgument[0]);
    oArgv.push_back(nullptr);
    std::vector<VornString> oCandidates = candidatePaths(oArguments[0]);
    std::vector<const char*> oPaths;
    for (const VornString& sPath : oCandidates) oPaths.push_back(sPath.c_str());

    int ahPipe[2] = {-1, -1};
    if (::pipe2(ahPipe, O_CLOEXEC) != 0) {
        VLOG(1) << "VornExecuteProgram: could not create pipe: errno = " << errno;
        return false;
    }
    sys::ScopedFd oRead(ahPipe[0]);
    sys::ScopedFd oWrite(ahPipe[1]);

    sigset_t oEmptyMask;
    sigemptyset(&oEmptyMask);
    const pid_t nPid = ::fork();
    if (nPid < 0) {
        VLOG(1) << "VornExecuteProgram: could not fork child process: " << sCommandLine;
        return false;
    }
    if (nPid == 0) {
        // The child may only call async-signal-safe functions until exec.
        ::sigprocmask(SIG_SETMASK, &oEmptyMask, nullptr);
        bool bSawAccess = false;
        int nErrno = ENOENT;
        for (const char* pszPath : oPaths) {
            ::execve(pszPath, oArgv.data(), environ);
            // As the shell does: a file found but not runnable is reported only when none runs.
            if (errno == EACCES) {
                bSawAccess = true;
            } else if (errno != ENOENT && errno != ENOTDIR) {
                nErrno = errno;
                break;
            }
        }
        if (nErrno == ENOENT && bSawAccess) nErrno = EACCES;
        ssize_t nIgnored = ::write(ahPipe[1], &nErrno, sizeof nErrno);
        (void)nIgnored;
        ::_exit(127);
    }
    oWrite.close();

    // The pipe closes on a successful exec; otherwise it carries the child's errno.
    int nChildErrno = 0;
    ssize_t nRead = 0;
    do {
        nRead = ::read(oRead.get(), &nChildErrno, sizeof nChildErrno);
    } while (nRead < 0 && errno == EINTR);
    if (nRead == static_cast<ssize_t>(sizeof nChildErrno)) {
        int nWaitStatus = 0;
        waitForChild(nPid, nWaitStatus);
        VLOG(1) << "VornExecuteProgram: could not start program: |" << sCommandLine << "|, "
                << sys::errnoMessage(nChildErrno);
        return false;
    }

    if (!bWait) {
        if (phProcessHandle != nullptr) *phProcessHandle = nPid;
        return true;
    }
    int nWaitStatus = 0;
    if (waitForChild(nPid, nWaitStatus) < 0) {
        VLOG(2) << "VornExecuteProgram: Can't Get Exit Status " << nPid;
        return true;
    }
    if (piReturnStatus != nullptr) *piReturnStatus = decodeStatus(nPid, nWaitStatus);
    return true;
}

}  // namespace VornSupport
