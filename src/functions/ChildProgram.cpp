#include "functions/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "package/ErrnoText.h"
#include "package/ScopedFd.h"

using namespace VornSupport;

namespace {

bool makePipe(ScopedFd& oRead, ScopedFd& oWrite) {
    int aFds[2];
    if (::pipe2(aFds, O_CLOEXEC) != 0) return false;
    oRead = ScopedFd(aFds[0]);
    oWrite = ScopedFd(aFds[1]);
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
        if (::poll(aFds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (aFds[i].fd < 0 || aFds[i].revents == 0) continue;
            const ssize_t n = ::read(aFds[i].fd, aBuffer, sizeof aBuffer);
            if (n > 0) {
                aTargets[i]->append(aBuffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                aFds[i].fd = -1;
            }
        }
    }
}

}  // namespace

ChildProgram::ChildProgram(const VornString& sPath, const std::vector<VornString>& oArgs)
    : m_sPath(sPath), m_oArgs(oArgs) {}

bool ChildProgram::run(VornString* pOutput, VornString* pErrors) {
    m_bExited = false;
    m_nExitCode = -1;
    m_nSignal = 0;
    m_nExecErrno = 0;

    std::vector<char*> oArgv;
    oArgv.reserve(m_oArgs.size() + 1);
    for (VornString& sArg : m_oArgs) oArgv.push_back(&sArg[0]);
    oArgv.push_back(nullptr);
    const char* pszPath = m_sPath.c_str();

    ScopedFd oNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ScopedFd oExecRead, oExecWrite, oOutRead, oOutWrite, oErrRead, oErrWrite;
    if (oNull.get() < 0 || !makePipe(oExecRead, oExecWrite) ||
        (pOutput != nullptr && !makePipe(oOutRead, oOutWrite)) ||
        (pErrors != nullptr && !makePipe(oErrRead, oErrWrite))) {
        m_nExecErrno = errno;
        return false;
    }
    const int hNull = oNull.get();
    const int hExec = oExecWrite.get();
    const int hOut = oOutWrite.get();
    const int hErr = oErrWrite.get();

    const pid_t nPid = ::fork();
    if (nPid < 0) {
        m_nExecErrno = errno;
        return false;
    }
    if (nPid == 0) {
        // The child may only call async-signal-safe functions until exec.
        sigset_t oEmpty;
        sigemptyset(&oEmpty);
        sigprocmask(SIG_SETMASK, &oEmpty, nullptr);
        struct sigaction oDefault;
        std::memset(&oDefault, 0, sizeof oDefault);
        oDefault.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &oDefault, nullptr);
        if (::dup2(hNull, STDIN_FILENO) < 0 || (hOut >= 0 && ::dup2(hOut, STDOUT_FILENO) < 0) ||
            (hErr >= 0 && ::dup2(hErr, STDERR_FILENO) < 0)) {
            const int nErr = errno;
            (void)!::write(hExec, &nErr, sizeof nErr);
            ::_exit(nErr);
        }
        ::execv(pszPath, oArgv.data());
        const int nErr = errno;
        (void)!::write(hExec, &nErr, sizeof nErr);
        ::_exit(nErr);
    }

    oExecWrite.close();
    oOutWrite.close();
    oErrWrite.close();
    collect(oOutRead.get(), pOutput, oErrRead.get(), pErrors);
    int nChildErr = 0;
    ssize_t nRead;
    do {
        nRead = ::read(oExecRead.get(), &nChildErr, sizeof nChildErr);
    } while (nRead < 0 && errno == EINTR);
    if (nRead == static_cast<ssize_t>(sizeof nChildErr)) m_nExecErrno = nChildErr != 0 ? nChildErr : EIO;

    int nStatus = 0;
    pid_t nWaited;
    do {
        nWaited = ::waitpid(nPid, &nStatus, 0);
    } while (nWaited < 0 && errno == EINTR);
    if (nWaited == nPid) {
        if (WIFEXITED(nStatus)) {
            m_bExited = true;
            m_nExitCode = WEXITSTATUS(nStatus);
        } else if (WIFSIGNALED(nStatus)) {
            m_nSignal = WTERMSIG(nStatus);
        }
    }
    return true;
}

VornString ChildProgram::describe() const {
    std::ostringstream oText;
    oText << "program: |" << m_sPath << "|";
    if (m_nExecErrno != 0) {
        oText << ", could not be run, " << errnoMessage(m_nExecErrno);
    } else if (m_bExited) {
        oText << ", exit status " << m_nExitCode;
    } else if (m_nSignal != 0) {
        oText << ", killed by signal " << m_nSignal;
    } else {
        oText << ", no status";
    }
    return oText.str();
}
