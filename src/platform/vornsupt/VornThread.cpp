#include "vornsupt/VornThread.h"

#include <system_error>

#include "vornsupt/VornLogging.h"

namespace VornSupport {

VornWorkInformation::~VornWorkInformation() = default;

VornThread::VornThread() = default;

VornThread::~VornThread() {
    if (!m_oThread.joinable()) return;
    // A thread that destroys its own object cannot wait for itself.
    if (m_oThread.get_id() == std::this_thread::get_id()) {
        m_oThread.detach();
    } else {
        m_oThread.join();
    }
}

void VornThread::notify() {}

bool VornThread::start() {
    if (m_oThread.joinable()) return false;
    try {
        m_oThread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        VLOG(1) << "VornThread::start: could not create thread: " << e.what();
        return false;
    }
    return true;
}

void VornThread::stop() {}

void VornThread::setWorkInfo(VornWorkInformation* pInfo) { m_pWorkInfo = pInfo; }

void VornThread::wait() {
    if (m_oThread.joinable() && m_oThread.get_id() != std::this_thread::get_id()) m_oThread.join();
}

int VornThread::run(VornWorkInformation& oInfo) {
    setWorkInfo(&oInfo);
    return run();
}

}  // namespace VornSupport
