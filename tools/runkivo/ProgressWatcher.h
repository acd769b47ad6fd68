#pragma once

#include <chrono>
#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>

#include "UpdateLockProbe.h"

class KivoLibrary;

// Shows a live progress line on a stream while an update or resume runs in this process: a
// second thread asks the library for "progress" a few times a second and writes percentage,
// the package now running and the elapsed time.
//
// Progress is asked only while some process holds the update lock. A progress call that gets
// the lock takes an interrupted update's log for an abandoned one and removes it; before the
// run has taken the lock, such a call could remove the log a resume is about to continue, or
// make the run itself find the lock taken.
//
// On a terminal the line is rewritten in place; otherwise a line is written each time the
// percentage or the package changes.
class ProgressWatcher {
public:
    ProgressWatcher(const KivoLibrary& oLibrary, std::ostream& oOut, bool bTerminal,
                    UpdateLockProbe oProbe = UpdateLockProbe());
    // Stops the thread when it still runs.
    ~ProgressWatcher();
    ProgressWatcher(const ProgressWatcher&) = delete;
    ProgressWatcher& operator=(const ProgressWatcher&) = delete;

    void start();
    // Ends the polling, waits for the thread and finishes the line. Nothing is written to the
    // stream after it returns.
    void stop();

private:
    void run();
    void show(const std::string& sState, long nSeconds);

    const KivoLibrary& m_oLibrary;
    std::ostream& m_oOut;
    const bool m_bTerminal;
    const UpdateLockProbe m_oProbe;
    std::chrono::steady_clock::time_point m_oStart;
    std::thread m_oThread;
    std::mutex m_oMutex;
    std::condition_variable m_oWake;
    bool m_bStop = false;
    std::string m_sShownState;
    size_t m_nShownLength = 0;
};
