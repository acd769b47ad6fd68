#include "functions/ResumeFunctionDispatchThread.h"

#include "functions/ResumeFunctionDispatch.h"

ResumeFunctionDispatchThread::ResumeFunctionDispatchThread(ResumeFunctionDispatch& oUpdater)
    : m_Updater(oUpdater) {}

// The base destructor waits for the thread.
ResumeFunctionDispatchThread::~ResumeFunctionDispatchThread() = default;

int ResumeFunctionDispatchThread::run() {
    m_Updater.restart();
    return 0;
}
