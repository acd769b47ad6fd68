#pragma once

#include <condition_variable>
#include <mutex>

#include "vornsupt/VornString.h"

namespace VornSupport {

// A service that runs until it is stopped. start() calls startIt() and then blocks until stop()
// has been called (by any thread, also before start() blocks). Subclasses do their work in
// startIt() or on threads it starts.
class VornService {
public:
    VornService(bool bAutoStart, const VornString& sServiceName);
    virtual ~VornService();
    VornService(const VornService&) = delete;
    VornService& operator=(const VornService&) = delete;

    void setServiceName(const VornString& s) { m_sServiceName = s; }
    void setServiceSecondName(const VornString& s) { m_sSecondName = s; }
    void setDisplayName(const VornString& s) { m_sDisplayName = s; }
    void setCommandLine(const VornString& s) { m_sCommandLine = s; }
    const VornString& getServiceName() const { return m_sServiceName; }
    const VornString& getServiceSecondName() const { return m_sSecondName; }
    const VornString& getDisplayName() const { return m_sDisplayName; }
    const VornString& getCommandLine() const { return m_sCommandLine; }

    // Registration with the service facility; this stand-in only records the request in the log.
    virtual bool install();
    virtual bool remove();

    // Calls startIt(sCommandLine), then waits for stop(). bAsService selects the service form;
    // both forms behave the same here. Returns startIt's result.
    int start(const VornString& sCommandLine, bool bAsService);
    // Calls stopIt() and lets start() return. Safe to call more than once.
    int stop();

protected:
    virtual int startIt(const VornString& sCommandLine) = 0;
    virtual int stopIt() = 0;

private:
    VornString m_sServiceName;
    VornString m_sSecondName;
    VornString m_sDisplayName;
    VornString m_sCommandLine;
    std::mutex m_oMutex;
    std::condition_variable m_oStopped;
    bool m_bStopRequested = false;
};

}  // namespace VornSupport
