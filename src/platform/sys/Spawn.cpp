#include "sys/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "sys/FileIO.h"
#include "sys/ScopedFd.h"

extern char** environ;

namespace sys {

namespace {

const char kOwnDescriptorPrefix[] = "/proc/self/fd/";

class FileActions {
public:
    FileActions() { m_nError = posix_spawn_file_actions_init(&m_oActions); }
    ~FileActions() {
        if (m_nError == 0) posix_spawn_file_actions_destroy(&m_oActions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_oActions; }
    int error() const { return m_nError; }

private:
    posix_spawn_file_actions_t m_oActions;
    int m_nError;
};

class Attributes {
public:
    Attributes() { m_nError = posix_spawnattr_init(&m_oAttributes); }
    ~Attributes() {
        if (m_nError == 0) posix_spawnattr_destroy(&m_oAttributes);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &m_oAttributes; }
    int error() const { return m_nError; }

private:
    posix_spawnattr_t m_oAttributes;
    int m_nError;
};

std::vector<char*> pointerVector(std::vector<std::string>& oStrings) {
    std::vector<char*> oPointers;
    oPointers.reserve(oStrings.size() + 1);
    for (std::string& s : oStrings) oPointers.push_back(&s[0]);
    oPointers.push_back(nullptr);
    return oPointers;
}

// The caller's environment without LD_PRELOAD, as pointers into it: the start copies what it is
// given, so the texts need no copies here.
std::vector<char*> environmentWithoutPreload() {
    std::vector<char*> oResult;
    for (char** pp = environ; pp != nullptr && *pp != nullptr; ++pp) {
        if (std::strncmp(*pp, "LD_PRELOAD=", 11) != 0) oResult.push_back(*pp);
    }
    oResult.push_back(nullptr);
    return oResult;
}

// The descriptor N of "/proc/self/fd/N", or -1 for any other path.
int ownDescriptor(const std::string& sProgram) {
    const size_t nPrefix = sizeof kOwnDescriptorPrefix - 1;
    if (sProgram.compare(0, nPrefix, kOwnDescriptorPrefix) != 0 || sProgram.size() == nPrefix) return -1;
    int hFd = 0;
    for (size_t i = nPrefix; i < sProgram.size(); ++i) {
        const char c = sProgram[i];
        if (c < '0' || c > '9' || hFd > 100000000) return -1;
        hFd = hFd * 10 + (c - '0');
    }
    return hFd;
}

SpawnResult failure(SpawnStep eStep, int nErrno) {
    SpawnResult oResult;
    oResult.eFailed = eStep;
    oResult.nErrno = nErrno;
    return oResult;
}

// The signals the caller ignores, bit N-1 for signal N, from the kernel's summary of this process:
// one read where asking for each signal's disposition would take a system call per signal.
// Nullopt when it cannot be read.
std::optional<uint64_t> ignoredSignals() {
    const ScopedFd oStatus = ScopedFd::open("/proc/self/status", O_RDONLY);
    std::string sText;
    if (!oStatus.valid() || !readAll(oStatus.get(), sText)) return std::nullopt;
    const char kField[] = "\nSigIgn:";
    const size_t nAt = sText.find(kField);
    if (nAt == std::string::npos) return std::nullopt;
    const char* pszStart = sText.c_str() + nAt + sizeof kField - 1;
    char* pszEnd = nullptr;
    errno = 0;
    const unsigned long long nMask = std::strtoull(pszStart, &pszEnd, 16);
    if (pszEnd == pszStart || errno != 0 || *pszEnd != '\n') return std::nullopt;
    return static_cast<uint64_t>(nMask);
}

bool isIgnored(int nSignal, const std::optional<uint64_t>& oIgnored) {
    if (oIgnored && nSignal <= 64) return ((*oIgnored >> (nSignal - 1)) & 1U) != 0;
    struct sigaction oAction {};
    return sigaction(nSignal, nullptr, &oAction) == 0 && oAction.sa_handler == SIG_IGN;
}

// Every signal the caller does not ignore, and SIGPIPE: the program starts with these at their
// default, the others stay ignored. Naming them all lets the child set each one without asking for
// its disposition first (glibc's child asks for every signal left out).
sigset_t defaultSignals() {
    const std::optional<uint64_t> oIgnored = ignoredSignals();
    sigset_t oSet;
    sigemptyset(&oSet);
    for (int nSignal = 1; nSignal < NSIG; ++nSignal) {
        if (nSignal == SIGPIPE || !isIgnored(nSignal, oIgnored)) sigaddset(&oSet, nSignal);
    }
    return oSet;
}

// Adds the redirections of the standard streams to oActions. The sources are copied above the
// standard descriptors first, so that one redirection cannot overwrite the source of another; the
// copies (kept in aCopies until the start) are close-on-exec and vanish with the exec.
SpawnResult addRedirections(const SpawnRequest& oRequest, FileActions& oActions, ScopedFd (&aCopies)[3]) {
    const int aSources[3] = {oRequest.hStdInput, oRequest.hStdOutput, oRequest.hStdError};
    const SpawnStep aSteps[3] = {SpawnStep::eStdInput, SpawnStep::eStdOutput, SpawnStep::eStdError};
    for (int i = 0; i < 3; ++i) {
        if (aSources[i] < 0) continue;
        aCopies[i].reset(::fcntl(aSources[i], F_DUPFD_CLOEXEC, 3));
        if (!aCopies[i].valid()) return failure(aSteps[i], errno);
        const int nError = posix_spawn_file_actions_adddup2(oActions.get(), aCopies[i].get(), i);
        if (nError != 0) return failure(aSteps[i], nError);
    }
    return SpawnResult();
}

// Adds the change to the working directory to oActions. The directory is opened and checked here,
// so that a missing or closed one is told apart from a program that cannot be run; oDirectory
// keeps it open until the start.
SpawnResult addWorkingDirectory(const std::string& sDirectory, FileActions& oActions, ScopedFd& oDirectory) {
    oDirectory = ScopedFd::open(sDirectory, O_PATH | O_DIRECTORY);
    if (!oDirectory.valid()) return failure(SpawnStep::eDirectory, errno);
    if (::faccessat(AT_FDCWD, sDirectory.c_str(), X_OK, AT_EACCESS) != 0) {
        return failure(SpawnStep::eDirectory, errno);
    }
    const int nError = posix_spawn_file_actions_addfchdir_np(oActions.get(), oDirectory.get());
    return nError != 0 ? failure(SpawnStep::eDirectory, nError) : SpawnResult();
}

void setSignals(Attributes& oAttributes) {
    sigset_t oEmpty;
    sigemptyset(&oEmpty);
    const sigset_t oDefault = defaultSignals();
    posix_spawnattr_setsigmask(oAttributes.get(), &oEmpty);
    posix_spawnattr_setsigdefault(oAttributes.get(), &oDefault);
    posix_spawnattr_setflags(oAttributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

SpawnResult spawnProgram(const SpawnRequest& oRequest) {
    if (oRequest.oArguments.empty()) return failure(SpawnStep::eStart, EINVAL);
    FileActions oActions;
    Attributes oAttributes;
    if (oActions.error() != 0) return failure(SpawnStep::eStart, oActions.error());
    if (oAttributes.error() != 0) return failure(SpawnStep::eStart, oAttributes.error());
    ScopedFd aCopies[3];
    SpawnResult oPrepared = addRedirections(oRequest, oActions, aCopies);
    if (oPrepared.eFailed != SpawnStep::eNone) return oPrepared;
    ScopedFd oDirectory;
    if (!oRequest.sWorkingDirectory.empty()) {
        oPrepared = addWorkingDirectory(oRequest.sWorkingDirectory, oActions, oDirectory);
        if (oPrepared.eFailed != SpawnStep::eNone) return oPrepared;
    }
    std::string sProgram = oRequest.sProgram;
    const int hProgram = oRequest.hProgram >= 0 ? oRequest.hProgram : ownDescriptor(sProgram);
    if (hProgram >= 0) {
        sProgram = kOwnDescriptorPrefix + std::to_string(hProgram);
        // A descriptor duplicated onto itself loses close-on-exec in the child only: an interpreter
        // can still open the script through its path.
        const int nError = posix_spawn_file_actions_adddup2(oActions.get(), hProgram, hProgram);
        if (nError != 0) return failure(SpawnStep::eStart, nError);
    }
    setSignals(oAttributes);

    std::vector<std::string> oArguments = oRequest.oArguments;
    const std::vector<char*> oArgv = pointerVector(oArguments);
    std::vector<char*> oEnvp;
    if (oRequest.bWithoutPreload) oEnvp = environmentWithoutPreload();
    char* const* ppEnvironment = oRequest.bWithoutPreload ? oEnvp.data() : environ;
    pid_t nPid = -1;
    // glibc reports a failed exec (and a failed chdir or dup2) as the result, the child already
    // reaped. posix_spawnp, like execvp, never hands a file that is no executable to a shell.
    const int nError = oRequest.bSearchPath && hProgram < 0
                           ? posix_spawnp(&nPid, sProgram.c_str(), oActions.get(), oAttributes.get(),
                                          oArgv.data(), ppEnvironment)
                           : posix_spawn(&nPid, sProgram.c_str(), oActions.get(), oAttributes.get(),
                                         oArgv.data(), ppEnvironment);
    if (nError != 0) return failure(SpawnStep::eStart, nError);
    SpawnResult oResult;
    oResult.nPid = nPid;
    return oResult;
}

bool ChildExit::exited() const { return bWaited && WIFEXITED(nStatus); }
int ChildExit::exitCode() const { return exited() ? WEXITSTATUS(nStatus) : -1; }
bool ChildExit::signaled() const { return bWaited && WIFSIGNALED(nStatus); }
int ChildExit::signal() const { return signaled() ? WTERMSIG(nStatus) : 0; }
bool ChildExit::stopped() const { return bWaited && WIFSTOPPED(nStatus); }
int ChildExit::stopSignal() const { return stopped() ? WSTOPSIG(nStatus) : 0; }

ChildExit waitForChild(pid_t nPid) {
    ChildExit oExit;
    pid_t nResult;
    do {
        nResult = ::waitpid(nPid, &oExit.nStatus, 0);
    } while (nResult < 0 && errno == EINTR);
    oExit.bWaited = nResult == nPid;
    if (!oExit.bWaited) oExit.nErrno = nResult < 0 ? errno : ECHILD;
    return oExit;
}

}  // namespace sys
