#pragma once

#include <thread>

#include "vornsupt/VornObjectBase.h"

namespace VornSupport {

class VornWorkInformation {
public:
    virtual ~VornWorkInformation();
};

// A thread object: start() runs run() on a new thread, at most one at a time. The destructor waits
// for the thread (or, when called on that thread itself, lets it go).
// REQUIRES: a subclass whose run() uses its own members calls wait() in its own destructor, since
// this one runs after they are gone.
class VornThread : public VornObjectBase {
public:
    VornThread();
    ~VornThread() override;

    virtual void notify();
    // Starts run() on a new thread. Returns false, with nothing started, when a started thread has
    // not been waited for yet or no thread can be made (logged at level 1).
    virtual bool start();
    virtual void stop();
    virtual void setWorkInfo(VornWorkInformation* pInfo);
    // Blocks until run() has returned; returns at once when no thread was started or when called on
    // the thread itself. Safe to call more than once.
    virtual void wait();
    virtual int run() = 0;
    virtual int run(VornWorkInformation& oInfo);

protected:
    VornWorkInformation* m_pWorkInfo = nullptr;

private:
    std::thread m_oThread;
};

}  // namespace VornSupport
