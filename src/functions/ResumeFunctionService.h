#pragma once

#include <memory>

#include "functions/UpdateFunctionBase.h"

class ResumeFunctionDispatch;
class ResumeFunctionDispatchThread;

// The applicator and service object of one resume: starting the service runs the owning
// ResumeFunctionDispatch's restart() on a worker thread; start() returns once restart() stopped
// the service.
class ResumeFunctionService : public UpdateFunctionBase {
public:
    explicit ResumeFunctionService(ResumeFunctionDispatch& oUpdater);
    // Stops the service and waits for the worker thread before the lock is released.
    ~ResumeFunctionService() override;

protected:
    // Starts the worker thread; returns 1. When no thread can be made, the work runs on the
    // calling thread instead (it stops the service, so start() does not wait forever).
    int startIt(const VornSupport::VornString& cmdLine) override;
    int stopIt() override;

private:
    ResumeFunctionDispatch& m_Updater;
    std::unique_ptr<ResumeFunctionDispatchThread> m_ResumeDispatchThread;
};
