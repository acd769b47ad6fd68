#pragma once

#include "vornsupt/VornThread.h"

class ResumeFunctionDispatch;

// The worker thread of a resume: runs restart() of its ResumeFunctionDispatch.
class ResumeFunctionDispatchThread : public VornSupport::VornThread {
public:
    explicit ResumeFunctionDispatchThread(ResumeFunctionDispatch& oUpdater);
    ~ResumeFunctionDispatchThread() override;

    int run() override;

private:
    ResumeFunctionDispatch& m_Updater;
};
