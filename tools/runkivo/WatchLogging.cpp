#include "WatchLogging.h"

#include <cstdlib>

#include "Parameters.h"
#include "vornsupt/VornLogging.h"

using VornSupport::VornLogging;

namespace {

int parseNumber(const std::string& sText) {
    return static_cast<int>(std::strtol(sText.c_str(), nullptr, 10));
}

}  // namespace

WatchLogging::WatchLogging(Parameters& oParameters) {
    int nLevel = 0;
    int nTarget = 0;
    if (oParameters.has("dbglevel")) {
        nLevel = parseNumber(oParameters.value("dbglevel"));
        nTarget = VornLogging::cFile;
    } else if (const char* pszLevel = std::getenv("KIVO_LOGLEVEL")) {
        nLevel = parseNumber(pszLevel);
    }
    if (oParameters.has("dbgtarget")) {
        nTarget = parseNumber(oParameters.value("dbgtarget"));
    } else if (const char* pszTarget = std::getenv("KIVO_LOGTARGET")) {
        nTarget = parseNumber(pszTarget);
    }
    oParameters.remove("dbglevel");
    oParameters.set("dbgtarget", "0");

    const int nKnownTargets =
        VornLogging::cFile | VornLogging::cConsole | VornLogging::cOSLog | VornLogging::cCustom;
    if ((nTarget & nKnownTargets) == 0) return;
    m_pLogger = std::make_unique<VornLogging>("./kivo.log", nTarget, nLevel);
    m_pPrevious = VornLogging::setInstance(m_pLogger.get());
}

WatchLogging::~WatchLogging() {
    if (m_pLogger != nullptr) VornLogging::setInstance(m_pPrevious);
}
