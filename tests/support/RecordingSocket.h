#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo_test {

// A datagram socket bound at a path, standing in for the journal's or syslog's socket: it keeps
// what is sent to it until records() reads it, reading all the time so that senders never wait on
// a full queue. Only for use inside the sandbox, where the paths are private. The path is removed
// again when the object ends.
class RecordingSocket {
public:
    explicit RecordingSocket(std::string sPath) : m_sPath(std::move(sPath)) {
        std::filesystem::create_directories(std::filesystem::path(m_sPath).parent_path());
        ::unlink(m_sPath.c_str());
        m_hSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un oAddress{};
        oAddress.sun_family = AF_UNIX;
        std::strncpy(oAddress.sun_path, m_sPath.c_str(), sizeof oAddress.sun_path - 1);
        m_bBound = m_hSocket >= 0 &&
                   ::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&oAddress), sizeof oAddress) == 0;
        if (m_bBound) m_oReader = std::thread([this] { readUntilStopped(); });
    }
    ~RecordingSocket() {
        m_bStop = true;
        if (m_oReader.joinable()) m_oReader.join();
        if (m_hSocket >= 0) ::close(m_hSocket);
        ::unlink(m_sPath.c_str());
    }
    RecordingSocket(const RecordingSocket&) = delete;
    RecordingSocket& operator=(const RecordingSocket&) = delete;

    bool bound() const { return m_bBound; }

    // Every datagram sent before the call and not yet returned, in order.
    std::vector<std::string> records() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        drain();
        std::vector<std::string> oRecords;
        oRecords.swap(m_oRecords);
        return oRecords;
    }

private:
    // Caller holds m_oMutex.
    void drain() {
        for (;;) {
            const ssize_t n = ::recv(m_hSocket, m_oBuffer.data(), m_oBuffer.size(), MSG_DONTWAIT);
            if (n < 0) return;
            m_oRecords.emplace_back(m_oBuffer.data(), static_cast<size_t>(n));
        }
    }
    void readUntilStopped() {
        while (!m_bStop) {
            pollfd oPoll{m_hSocket, POLLIN, 0};
            if (::poll(&oPoll, 1, 50) <= 0) continue;
            std::lock_guard<std::mutex> oLock(m_oMutex);
            drain();
        }
    }

    std::string m_sPath;
    int m_hSocket = -1;
    bool m_bBound = false;
    std::mutex m_oMutex;
    std::vector<std::string> m_oRecords;
    std::vector<char> m_oBuffer = std::vector<char>(1 << 20);
    std::atomic<bool> m_bStop{false};
    std::thread m_oReader;
};

// The fields of one datagram of the journal's native protocol: NAME=VALUE lines, or NAME, a
// newline, a 64-bit little-endian length and that many bytes for values that hold a newline.
inline std::map<std::string, std::string> journalFields(const std::string& sDatagram) {
    std::map<std::string, std::string> oFields;
    size_t nAt = 0;
    while (nAt < sDatagram.size()) {
        const size_t nEnd = sDatagram.find('\n', nAt);
        if (nEnd == std::string::npos) break;
        const std::string sLine = sDatagram.substr(nAt, nEnd - nAt);
        const size_t nEquals = sLine.find('=');
        if (nEquals != std::string::npos) {
            oFields[sLine.substr(0, nEquals)] = sLine.substr(nEquals + 1);
            nAt = nEnd + 1;
            continue;
        }
        uint64_t nLength = 0;
        if (nEnd + 1 + 8 > sDatagram.size()) break;
        for (int i = 7; i >= 0; --i) {
            nLength =
                (nLength << 8) | static_cast<unsigned char>(sDatagram[nEnd + 1 + static_cast<size_t>(i)]);
        }
        oFields[sLine] = sDatagram.substr(nEnd + 9, nLength);
        nAt = nEnd + 9 + nLength + 1;
    }
    return oFields;
}

inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
inline constexpr const char* kSyslogSocket = "/dev/log";

}  // namespace kivo_test
