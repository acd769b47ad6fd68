#include "functions/ResumeFunctionService.h"

#include "functions/ResumeFunctionDispatch.h"
#include "functions/ResumeFunctionDispatchThread.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

ResumeFunctionService::ResumeFunctionService(ResumeFunctionDispatch& oUpdater) : m_Updater(oUpdater) {}

ResumeFunctionService::~ResumeFunctionService() {
    VornService::stop();
    m_ResumeDispatchThread.reset();
}

int ResumeFunctionService::startIt(const VornString&) {
    KIVO_ENTER_METHOD();
    m_ResumeDispatchThread = std::make_unique<ResumeFunctionDispatchThread>(m_Updater);
    if (!m_ResumeDispatchThread->start()) {
        VLOG(1) << "ResumeFunctionService::startIt: could not start the resume thread, resuming on this one";
        m_Updater.restart();
    }
    return 1;
}

int ResumeFunctionService::stopIt() { return 0; }
