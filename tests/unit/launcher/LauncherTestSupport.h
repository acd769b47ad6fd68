#pragma once

// Running the launcher as a separate program, and a stand-in for the OS log, for the launcher's
// sandbox tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/platform/PlatformTestSupport.h"

extern char** environ;

namespace launcher_test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& oPath) {
    std::ifstream oIn(oPath);
    std::stringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

inline void writeFile(const fs::path& oPath, const std::string& sText, bool bExecutable = false) {
    std::ofstream(oPath) << sText;
    if (bExecutable)
        fs::permissions(oPath, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Polls bCondition every 20 ms until it holds or nSeconds passed; tells whether it held.
inline bool waitUntil(const std::function<bool()>& bCondition, double nSeconds) {
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(nSeconds);
    while (!bCondition()) {
        if (std::chrono::steady_clock::now() > oEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A write lock on a whole file, taken with nCommand (F_OFD_SETLK as the library does, or F_SETLK)
// and given up at the end. With bCreate the file is made (mode 0600, as the library makes its lock
// file) and deleted again at the end.
class HeldLock {
public:
    HeldLock(const std::string& sPath, int nCommand, bool bCreate = false)
        : m_sPath(sPath),
          m_bCreated(bCreate),
          m_hFile(::open(sPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (bCreate ? O_CREAT : 0), 0600)) {
        struct flock oLock = {};
        oLock.l_type = F_WRLCK;
        oLock.l_whence = SEEK_SET;
        m_bHeld = m_hFile >= 0 && ::fcntl(m_hFile, nCommand, &oLock) == 0;
    }
    ~HeldLock() {
        if (m_bCreated) ::unlink(m_sPath.c_str());
        if (m_hFile >= 0) ::close(m_hFile);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return m_bHeld; }

private:
    std::string m_sPath;
    bool m_bCreated;
    int m_hFile;
    bool m_bHeld = false;
};

// The machine comes up again: a new boot identifier over /proc/sys/kernel/random/boot_id, as after
// a real restart. Only inside the sandbox, where the mount stays private. False when it failed.
inline bool newBootId() {
    static int nBoots = 0;
    const fs::path oFile = "/var/tmp/launcher-test-boot-id-" + std::to_string(++nBoots);
    writeFile(oFile, readFile("/proc/sys/kernel/random/uuid"));
    return ::mount(oFile.c_str(), "/proc/sys/kernel/random/boot_id", nullptr, MS_BIND, nullptr) == 0;
}

struct Outcome {
    int nExit = -1;  // -2 when the program did not end in time and was killed
    std::string sOut;
    std::string sErr;
    double nSeconds = 0;
};

// A program started with arguments and extra NAME=VALUE environment entries, its output in files;
// with bOwnGroup in a process group of its own, so that signals sent to its group miss the test.
class Program {
public:
    Program(const std::string& sProgram, std::vector<std::string> oArguments,
            const std::vector<std::string>& oEnvironment = {}, bool bOwnGroup = false) {
        const std::string sOut = m_oTemp / "out";
        const std::string sErr = m_oTemp / "err";
        posix_spawn_file_actions_t oActions;
        posix_spawn_file_actions_init(&oActions);
        posix_spawn_file_actions_addopen(&oActions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&oActions, 1, sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&oActions, 2, sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> oEnv;
        for (char** pp = environ; *pp != nullptr; ++pp) oEnv.push_back(*pp);
        oEnv.insert(oEnv.end(), oEnvironment.begin(), oEnvironment.end());
        std::vector<char*> oEnvp;
        for (std::string& s : oEnv) oEnvp.push_back(&s[0]);
        oEnvp.push_back(nullptr);
        oArguments.insert(oArguments.begin(), sProgram);
        std::vector<char*> oArgv;
        for (std::string& s : oArguments) oArgv.push_back(&s[0]);
        oArgv.push_back(nullptr);
        posix_spawnattr_t oAttributes;
        posix_spawnattr_init(&oAttributes);
        if (bOwnGroup) {
            posix_spawnattr_setflags(&oAttributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&oAttributes, 0);
        }
        m_oStart = std::chrono::steady_clock::now();
        if (posix_spawn(&m_nPid, sProgram.c_str(), &oActions, &oAttributes, oArgv.data(), oEnvp.data()) != 0)
            m_nPid = -1;
        posix_spawnattr_destroy(&oAttributes);
        posix_spawn_file_actions_destroy(&oActions);
    }
    ~Program() {
        if (m_nPid > 0) kill();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_nPid; }

    // Waits up to nSeconds for the end; a program still running then is killed.
    Outcome wait(double nSeconds) {
        Outcome oOutcome;
        int nStatus = 0;
        const bool bEnded =
            m_nPid > 0 && waitUntil([&] { return ::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid; }, nSeconds);
        oOutcome.nSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_oStart).count();
        if (bEnded) {
            oOutcome.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
            m_nPid = -1;
        } else if (m_nPid > 0) {
            kill();
            oOutcome.nExit = -2;
        }
        oOutcome.sOut = readFile(m_oTemp / "out");
        oOutcome.sErr = readFile(m_oTemp / "err");
        return oOutcome;
    }

    void kill() {
        ::kill(m_nPid, SIGKILL);
        ::waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }

private:
    kivo_test::TempDir m_oTemp{"launcher"};
    pid_t m_nPid = -1;
    std::chrono::steady_clock::time_point m_oStart;
};

inline Outcome run(const std::string& sProgram, const std::vector<std::string>& oArguments,
                   const std::vector<std::string>& oEnvironment = {}, double nSeconds = 120) {
    Program oProgram(sProgram, oArguments, oEnvironment);
    return oProgram.wait(nSeconds);
}

// Receives what programs write to the OS log: a datagram socket at /dev/log, as syslog() expects,
// read on a thread of its own (a full socket queue would block the writers). Only inside the
// sandbox, whose /dev is private.
class SystemLogSocket {
public:
    SystemLogSocket() : m_hSocket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        struct sockaddr_un oAddress = {};
        oAddress.sun_family = AF_UNIX;
        std::snprintf(oAddress.sun_path, sizeof oAddress.sun_path, "%s", kPath);
        ::unlink(kPath);
        m_bBound = m_hSocket >= 0 &&
                   ::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&oAddress), sizeof oAddress) == 0;
        if (m_bBound) m_oReader = std::thread(&SystemLogSocket::receive, this);
    }
    ~SystemLogSocket() {
        m_bStop = true;
        if (m_oReader.joinable()) m_oReader.join();
        if (m_hSocket >= 0) ::close(m_hSocket);
        if (m_bBound) ::unlink(kPath);
    }
    SystemLogSocket(const SystemLogSocket&) = delete;
    SystemLogSocket& operator=(const SystemLogSocket&) = delete;

    bool bound() const { return m_bBound; }

    // True when a message holding sText arrives within nSeconds (or already did).
    bool waitFor(const std::string& sText, double nSeconds) {
        return waitUntil([&] { return messages().find(sText) != std::string::npos; }, nSeconds);
    }
    // Every message received so far, one a line.
    std::string messages() {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_sMessages;
    }

private:
    static constexpr const char* kPath = "/dev/log";

    void receive() {
        char acBuffer[8192];
        while (!m_bStop) {
            struct pollfd oPoll = {m_hSocket, POLLIN, 0};
            if (::poll(&oPoll, 1, 50) != 1) continue;
            const ssize_t n = ::recv(m_hSocket, acBuffer, sizeof acBuffer, 0);
            if (n <= 0) continue;
            const std::lock_guard<std::mutex> oLock(m_oMutex);
            m_sMessages.append(acBuffer, static_cast<size_t>(n));
            m_sMessages += '\n';
        }
    }

    int m_hSocket;
    bool m_bBound = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_oReader;
    std::mutex m_oMutex;
    std::string m_sMessages;
};

}  // namespace launcher_test
