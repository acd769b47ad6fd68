#pragma once

#include "vornsupt/VornThread.h"

class ResumeFunctionDispatch;

// The worker thread of a resume: runs restart() of its ResumeFunctionDispatch.
class ResumeFunctionDispatchThread : public VornSupport::VornThread {
public:
    // REQUIRES: oUpdater outlives this object.
    explicit ResumeFunctionDispatchThread(ResumeFunctionDispatch& oUpdater);
    // Waits for a started thread to return from run().
    ~ResumeFunctionDispatchThread() override;

    int run() override;

private:
    ResumeFunctionDispatch& m_Updater;
};
