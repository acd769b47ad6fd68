#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>

#include "sys/ScopedFd.h"
#include "vornsupt/VornString.h"

namespace VornSupport {

// The process-wide diagnostic logger.
//
// A record is written when the logger's level is at least the record's level and its target
// mask is not empty. Records are built per thread and written whole under a lock, so records
// from several threads never interleave. Use the VLOG macro:
//
//     VLOG(3) << "BAXMLDoc::saveTo: document saved: |" << sFile << "|";
//
// In the OS log a record's priority follows its level (1 error, 2 warning, 3 and 4 info, higher
// debug) unless the record was given one of its own (VLOG_PRIORITY).
class VornLogging {
public:
    enum c_LogLevel {
        cOff = -1,
        cUserOutput = 0,
        cError = 1,
        cWarning = 2,
        cInformation = 3,
        cVerbose = 4,
        cDebug = 9
    };
    enum c_TargetType { cFile = 1, cConsole = 2, cOSLog = 4, cCustom = 8 };

    // Receives each record written to the cCustom target (tests capture records this way).
    using CustomSink = std::function<void(int nLevel, const VornString& sRecord)>;

    // sFileName is used by the cFile target (appended to; created with mode 0600 when missing).
    VornLogging(const VornString& sFileName, int nTarget, int nLevel);
    ~VornLogging();
    VornLogging(const VornLogging&) = delete;
    VornLogging& operator=(const VornLogging&) = delete;

    // Installs pLogger as the process-wide logger (null restores the silent default) and returns
    // the one it replaces. The caller keeps ownership of both; once this returns, no record is
    // being written through the replaced logger any more, so it may be deleted.
    static VornLogging* setInstance(VornLogging* pLogger);
    // The process-wide logger; never null (a silent default when none was installed). The pointer
    // stays valid only while that logger is installed; VLOG records are safe against replacement.
    static VornLogging* getInstance();
    // True when a record of this level would be written by the process-wide logger.
    static bool enabled(int nLevel);

    bool isAccessAllowed() const;
    int getLogLevel() const { return m_nLevel; }
    int getTarget() const { return m_nTarget; }
    void setCustomSink(CustomSink oSink);

    // nPriority of write(): the OS log priority that follows the record's level.
    static constexpr int kPriorityOfLevel = -1;

    // Writes one finished record to every target; to the OS log with nPriority (a syslog priority)
    // when one is given.
    void write(int nLevel, const VornString& sRecord, int nPriority = kPriorityOfLevel);

    // Scope guard: "Entering: " name at level 9 when made, "Exiting: " name when it ends. The name
    // must outlive the guard (KIVO_ENTER_METHOD passes one that lives as long as the program).
    class EnterMethod {
    public:
        explicit EnterMethod(std::string_view sName);
        ~EnterMethod();
        EnterMethod(const EnterMethod&) = delete;
        EnterMethod& operator=(const EnterMethod&) = delete;

    private:
        std::string_view m_sName;
    };

private:
    VornString m_sFileName;
    int m_nTarget;
    int m_nLevel;
    sys::ScopedFd m_oFile;
    std::mutex m_oMutex;
    CustomSink m_oSink;
};

// One record under construction; written to the process-wide logger when it goes out of scope.
class VornLogRecord {
public:
    explicit VornLogRecord(int nLevel, int nPriority = VornLogging::kPriorityOfLevel)
        : m_nLevel(nLevel), m_nPriority(nPriority) {}
    ~VornLogRecord();
    VornLogRecord(const VornLogRecord&) = delete;
    VornLogRecord& operator=(const VornLogRecord&) = delete;

    template <class T>
    VornLogRecord& operator<<(const T& value) {
        m_oText << value;
        return *this;
    }
    VornLogRecord& operator<<(bool bValue) {
        m_oText << (bValue ? "true" : "false");
        return *this;
    }

private:
    int m_nLevel;
    int m_nPriority;
    std::ostringstream m_oText;
};

// "Class::method" (or "function" outside a class) out of a compiler's full signature such as
// "virtual int BundlePackage::execute(bool&) const": the last two qualified parts of the name in
// front of the parameter list. The view points into the signature it was given.
constexpr std::string_view methodNameOf(std::string_view sSignature) {
    std::size_t nDepth = 0;
    std::size_t nOpen = sSignature.size();
    for (std::size_t i = 0; i < sSignature.size(); ++i) {
        const char c = sSignature[i];
        if (c == '<') ++nDepth;
        if (c == '>' && nDepth > 0) --nDepth;
        if (c == '(' && nDepth == 0) {
            nOpen = i;
            break;
        }
    }
    std::size_t nStart = 0;
    std::size_t nSeparators = 0;
    nDepth = 0;
    for (std::size_t i = nOpen; i > 0; --i) {
        const char c = sSignature[i - 1];
        if (c == '>') ++nDepth;
        if (c == '<' && nDepth > 0) --nDepth;
        if (nDepth != 0) continue;
        if (c == ' ') {
            nStart = i;
            break;
        }
        if (c == ':' && i >= 2 && sSignature[i - 2] == ':' && ++nSeparators == 2) {
            nStart = i;
            break;
        }
    }
    return sSignature.substr(nStart, nOpen - nStart);
}

}  // namespace VornSupport

// Traces entering and leaving the enclosing function at level 9 under its "Class::method" name.
// The name is worked out by the compiler: a call pays for the level check only.
#define KIVO_ENTER_METHOD()                                                                               \
    static constexpr std::string_view kKivoMethodName = ::VornSupport::methodNameOf(__PRETTY_FUNCTION__); \
    const ::VornSupport::VornLogging::EnterMethod oTrace(kKivoMethodName)

// The enclosing function's "Class::method", as the trace of KIVO_ENTER_METHOD names it; only in a
// function that begins with KIVO_ENTER_METHOD().
#define KIVO_METHOD_NAME kKivoMethodName

// Builds and writes one record at the given level; the operands are not evaluated when the
// process-wide logger would drop the record.
#define VLOG(level)                                    \
    if (!::VornSupport::VornLogging::enabled(level)) { \
    } else                                             \
        ::VornSupport::VornLogRecord(level)

// The same for a record whose level overstates it in the OS log, such as a routine event the
// diagnostic log keeps among the errors: there it gets the syslog priority (LOG_NOTICE, ...).
#define VLOG_PRIORITY(level, priority)                 \
    if (!::VornSupport::VornLogging::enabled(level)) { \
    } else                                             \
        ::VornSupport::VornLogRecord(level, priority)
