#include "vornsupt/VornLogging.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>
#include <shared_mutex>

#include "sys/FileIO.h"
#include "vornsupt/VornOSLog.h"

namespace VornSupport {

namespace {

// Never destroyed: records written by other static objects' destructors at exit still need it.
VornLogging& silentLogger() {
    static VornLogging* pSilent = new VornLogging("", 0, VornLogging::cOff);
    return *pSilent;
}

std::atomic<VornLogging*>& installedLogger() {
    static std::atomic<VornLogging*> pLogger{nullptr};
    return pLogger;
}

// The highest level the installed logger writes, or below every level when it writes none; set
// with the logger under the exclusive lock, so that enabled() takes no lock. A logger's level and
// targets never change once it is made.
std::atomic<int>& writtenLevel() {
    static std::atomic<int> nLevel{INT_MIN};
    return nLevel;
}

int levelWrittenBy(const VornLogging* pLogger) {
    return pLogger != nullptr && pLogger->isAccessAllowed() ? pLogger->getLogLevel() : INT_MIN;
}

// Held shared while a record is checked or written through the installed logger, exclusively while
// the logger is replaced: once setInstance() or a logger's destructor returns, no thread still uses
// the logger that was taken out, so its owner may delete it. Never destroyed, like the silent logger.
std::shared_mutex& instanceLock() {
    static std::shared_mutex* pLock = new std::shared_mutex();
    return *pLock;
}

int syslogPriority(int nLevel) {
    if (nLevel <= VornLogging::cError) return LOG_ERR;
    if (nLevel == VornLogging::cWarning) return LOG_WARNING;
    if (nLevel <= VornLogging::cVerbose) return LOG_INFO;
    return LOG_DEBUG;
}

// "2024-03-05 07:08:09 [pid:tid] L3 " in front of every file and console record.
VornString recordPrefix(int nLevel) {
    char szTime[32] = {0};
    const time_t nNow = time(nullptr);
    struct tm oTm {};
    localtime_r(&nNow, &oTm);
    strftime(szTime, sizeof szTime, "%Y-%m-%d %H:%M:%S", &oTm);
    char szPrefix[96] = {0};
    snprintf(szPrefix, sizeof szPrefix, "%s [%ld:%ld] L%d ", szTime, static_cast<long>(getpid()),
             static_cast<long>(syscall(SYS_gettid)), nLevel);
    return szPrefix;
}

}  // namespace

VornLogging::VornLogging(const VornString& sFileName, int nTarget, int nLevel)
    : m_sFileName(sFileName), m_nTarget(nTarget), m_nLevel(nLevel) {
    if ((m_nTarget & cFile) != 0 && !m_sFileName.empty()) {
        m_oFile = sys::ScopedFd::open(m_sFileName, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    }
}

VornLogging::~VornLogging() {
    // A logger destroyed while installed must not stay reachable.
    {
        std::unique_lock<std::shared_mutex> oLock(instanceLock());
        VornLogging* pSelf = this;
        if (installedLogger().compare_exchange_strong(pSelf, nullptr)) writtenLevel().store(INT_MIN);
    }
}

VornLogging* VornLogging::setInstance(VornLogging* pLogger) {
    std::unique_lock<std::shared_mutex> oLock(instanceLock());
    writtenLevel().store(levelWrittenBy(pLogger));
    return installedLogger().exchange(pLogger);
}

VornLogging* VornLogging::getInstance() {
    VornLogging* pLogger = installedLogger().load();
    return pLogger != nullptr ? pLogger : &silentLogger();
}

bool VornLogging::enabled(int nLevel) { return writtenLevel().load(std::memory_order_relaxed) >= nLevel; }

bool VornLogging::isAccessAllowed() const { return m_nTarget != 0 && m_nLevel >= cUserOutput; }

void VornLogging::setCustomSink(CustomSink oSink) {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_oSink = std::move(oSink);
}

void VornLogging::write(int nLevel, const VornString& sRecord, int nPriority) {
    if (!isAccessAllowed() || m_nLevel < nLevel) return;
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if ((m_nTarget & (cFile | cConsole)) != 0) {
        const VornString sLine = recordPrefix(nLevel) + sRecord + "\n";
        // A record that cannot be written has nowhere to be reported.
        if ((m_nTarget & cFile) != 0 && m_oFile.valid())
            static_cast<void>(sys::writeAll(m_oFile.get(), sLine));
        if ((m_nTarget & cConsole) != 0) static_cast<void>(sys::writeAll(STDERR_FILENO, sLine));
    }
    if ((m_nTarget & cOSLog) != 0)
        VornOSLogWrite(nPriority == kPriorityOfLevel ? syslogPriority(nLevel) : nPriority, "kivo", sRecord,
                       "kivo: " + sRecord);
    if ((m_nTarget & cCustom) != 0 && m_oSink) m_oSink(nLevel, sRecord);
}

VornLogging::EnterMethod::EnterMethod(std::string_view sName) : m_sName(sName) {
    VLOG(cDebug) << "Entering: " << m_sName;
}

VornLogging::EnterMethod::~EnterMethod() { VLOG(cDebug) << "Exiting: " << m_sName; }

VornLogRecord::~VornLogRecord() {
    const VornString sRecord = m_oText.str();
    std::shared_lock<std::shared_mutex> oLock(instanceLock());
    VornLogging::getInstance()->write(m_nLevel, sRecord, m_nPriority);
}

}  // namespace VornSupport
