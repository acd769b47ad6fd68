#include "functions/DiagnosticLogging.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vocabulary/ParameterMistakes.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

namespace {

// Calls may overlap on several host threads, each with its own logger. The loggers they
// installed are kept in order, with the one that was current before the first: when a call's
// logger goes, the process-wide logger becomes the newest one still alive, or the old one.
class InstalledLoggers {
public:
    static InstalledLoggers& instance() {
        static InstalledLoggers oInstance;
        return oInstance;
    }

    void install(VornLogging* pLogger) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        VornLogging* pPrevious = VornLogging::setInstance(pLogger);
        if (m_oLoggers.empty()) m_pOriginal = pPrevious;
        m_oLoggers.push_back(pLogger);
    }

    void uninstall(VornLogging* pLogger) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        auto it = std::find(m_oLoggers.begin(), m_oLoggers.end(), pLogger);
        if (it == m_oLoggers.end()) return;
        m_oLoggers.erase(it);
        // Someone else may have installed a logger of their own since; theirs stays.
        if (VornLogging::getInstance() != pLogger) return;
        VornLogging::setInstance(m_oLoggers.empty() ? m_pOriginal : m_oLoggers.back());
    }

private:
    std::mutex m_oMutex;
    std::vector<VornLogging*> m_oLoggers;
    VornLogging* m_pOriginal = nullptr;
};

int parseNumber(const VornString& sText) { return static_cast<int>(std::strtol(sText.c_str(), nullptr, 10)); }

}  // namespace

DiagnosticLogging::DiagnosticLogging() = default;

DiagnosticLogging::~DiagnosticLogging() {
    if (m_pLogger != nullptr) InstalledLoggers::instance().uninstall(m_pLogger.get());
}

void DiagnosticLogging::setup(const VornProperties<VornString>& parameters) {
    if (m_pLogger == nullptr) installLogger(parameters);
    if (m_bParametersChecked) return;
    m_bParametersChecked = true;
    // A mistyped name or value is still ignored as it always was; the log says what was meant.
    std::vector<std::pair<std::string, std::string>> oGiven;
    for (const VornString& sName : parameters.names())
        oGiven.emplace_back(sName, parameters.getProperty(sName, ""));
    for (const std::string& sMistake :
         kivo_parameters::parameterMistakes(parameters.getProperty("zetcmd", ""), oGiven)) {
        VLOG(2) << "BundleApplicatorBase::setupLogging: " << sMistake;
    }
}

void DiagnosticLogging::installLogger(const VornProperties<VornString>& parameters) {
    VornString sValue;
    int nLevel = 0;
    int nTarget = 0;
    if (parameters.getPropertyValue("dbglevel", sValue)) {
        nLevel = parseNumber(sValue);
        nTarget = VornLogging::cFile;
    } else if (const char* pszLevel = std::getenv("KIVO_LOGLEVEL")) {
        nLevel = parseNumber(pszLevel);
    }
    if (parameters.getPropertyValue("dbgtarget", sValue)) {
        nTarget = parseNumber(sValue);
    } else if (const char* pszTarget = std::getenv("KIVO_LOGTARGET")) {
        nTarget = parseNumber(pszTarget);
    }
    const int nKnownTargets =
        VornLogging::cFile | VornLogging::cConsole | VornLogging::cOSLog | VornLogging::cCustom;
    if ((nTarget & nKnownTargets) == 0) return;
    m_pLogger = std::make_unique<VornLogging>("./kivo.log", nTarget, nLevel);
    InstalledLoggers::instance().install(m_pLogger.get());
}
