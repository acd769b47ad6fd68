#pragma once

#include <thread>

#include "vornsupt/VornObjectBase.h"

namespace VornSupport {

class VornWorkInformation {
public:
    virtual ~VornWorkInformation();
};

// A thread object: start() runs run() on a new thread. The destructor waits for the thread.
// A subclass whose run() uses its own members calls wait() in its own destructor, since this
// one runs after they are gone.
class VornThread : public VornObjectBase {
public:
    VornThread();
    ~VornThread() override;

    virtual void notify();
    // Starts run() on a new thread; false when a thread is already running or cannot be made.
    virtual bool start();
    virtual void stop();
    virtual void setWorkInfo(VornWorkInformation* pInfo);
    // Blocks until run() has returned; immediately when no thread was started.
    virtual void wait();
    virtual void setPriority(int nPriority);
    virtual int run() = 0;
    virtual int run(VornWorkInformation& oInfo);

protected:
    VornWorkInformation* m_pWorkInfo = nullptr;

private:
    std::thread m_oThread;
};

}  // namespace VornSupport
