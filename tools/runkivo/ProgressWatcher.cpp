#include "ProgressWatcher.h"

#include <optional>
#include <ostream>

#include "AnswerDocument.h"
#include "KivoLibrary.h"
#include "ProgressLine.h"
#include "UpdateLogView.h"

namespace {

const std::chrono::milliseconds kPollInterval(250);

// dbgtarget=0: the polls install no logger of their own; their records, if any, go to the run's.
const std::vector<std::string> kProgressCall{"zetcmd=progress", "dbgtarget=0"};

}  // namespace

ProgressWatcher::ProgressWatcher(const KivoLibrary& oLibrary, std::ostream& oOut, bool bTerminal,
                                 UpdateLockProbe oProbe)
    : m_oLibrary(oLibrary), m_oOut(oOut), m_bTerminal(bTerminal), m_oProbe(std::move(oProbe)) {}

ProgressWatcher::~ProgressWatcher() { stop(); }

void ProgressWatcher::start() {
    m_oStart = std::chrono::steady_clock::now();
    m_oThread = std::thread(&ProgressWatcher::run, this);
}

void ProgressWatcher::stop() {
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_bStop = true;
    }
    m_oWake.notify_all();
    if (!m_oThread.joinable()) return;
    m_oThread.join();
    if (m_bTerminal && m_nShownLength > 0) m_oOut << "\n";
    m_oOut.flush();
}

void ProgressWatcher::run() {
    std::string sState = ProgressLine::starting();
    std::unique_lock<std::mutex> oLock(m_oMutex);
    while (!m_bStop) {
        oLock.unlock();
        if (m_oProbe.held()) {
            const std::optional<std::string> sAnswer = m_oLibrary.sendCmd(kProgressCall);
            if (sAnswer) sState = ProgressLine::state(UpdateLogView(AnswerDocument(*sAnswer)));
        }
        const auto nSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_oStart)
                .count();
        show(sState, static_cast<long>(nSeconds));
        oLock.lock();
        m_oWake.wait_for(oLock, kPollInterval, [this] { return m_bStop; });
    }
}

void ProgressWatcher::show(const std::string& sState, long nSeconds) {
    const std::string sLine = ProgressLine::withElapsed(sState, nSeconds);
    if (m_bTerminal) {
        // Blanks over what is left of a longer line before.
        const size_t nPad = m_nShownLength > sLine.size() ? m_nShownLength - sLine.size() : 0;
        m_oOut << "\r" << sLine << std::string(nPad, ' ') << std::flush;
        m_nShownLength = sLine.size();
    } else if (sState != m_sShownState) {
        m_oOut << sLine << std::endl;
    }
    m_sShownState = sState;
}
