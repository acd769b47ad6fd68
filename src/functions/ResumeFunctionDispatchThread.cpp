#include "functions/ResumeFunctionDispatchThread.h"

#include "functions/ResumeFunctionDispatch.h"

ResumeFunctionDispatchThread::ResumeFunctionDispatchThread(ResumeFunctionDispatch& oUpdater)
    : m_Updater(oUpdater) {}

// run() uses this object: the thread must end before any part of it is destroyed, the base's
// wait comes too late.
ResumeFunctionDispatchThread::~ResumeFunctionDispatchThread() { wait(); }

int ResumeFunctionDispatchThread::run() {
    m_Updater.restart();
    return 0;
}
