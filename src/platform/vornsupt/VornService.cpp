#include "vornsupt/VornService.h"

#include "vornsupt/VornLogging.h"

namespace VornSupport {

VornService::VornService(bool /*bAutoStart*/, const VornString& sServiceName)
    : m_sServiceName(sServiceName) {}

VornService::~VornService() = default;

bool VornService::install() {
    VLOG(4) << "VornService::install: |" << m_sServiceName << "| command line |" << m_sCommandLine << "|";
    return true;
}

bool VornService::remove() {
    VLOG(4) << "VornService::remove: |" << m_sServiceName << "|";
    return true;
}

int VornService::start(const VornString& sCommandLine, bool bAsService) {
    VLOG(5) << "VornService::start: |" << m_sServiceName << "| as service: " << bAsService;
    const int nResult = startIt(sCommandLine);
    std::unique_lock<std::mutex> oLock(m_oMutex);
    m_oStopped.wait(oLock, [this] { return m_bStopRequested; });
    // The stop is consumed: a later start() waits for a later stop().
    m_bStopRequested = false;
    return nResult;
}

int VornService::stop() {
    const int nResult = stopIt();
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_bStopRequested = true;
    }
    m_oStopped.notify_all();
    return nResult;
}

}  // namespace VornSupport
