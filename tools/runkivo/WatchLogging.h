#pragma once

#include <memory>

class Parameters;

namespace VornSupport {
class VornLogging;
}

// Diagnostics of a watched run. The run and the progress calls beside it share this process, and
// a logger that one call installs and removes could still be in use by a record of the other.
// So the launcher installs the logger the parameters ask for (dbglevel and dbgtarget, else
// KIVO_LOGLEVEL and KIVO_LOGTARGET, with the library's rules and its file ./kivo.log) for the
// whole run, and the calls are told to make none of their own.
class WatchLogging {
public:
    // Installs the logger, if the parameters ask for one, and rewrites oParameters to
    // dbgtarget=0 without dbglevel.
    explicit WatchLogging(Parameters& oParameters);
    // Puts the previous process-wide logger back.
    ~WatchLogging();
    WatchLogging(const WatchLogging&) = delete;
    WatchLogging& operator=(const WatchLogging&) = delete;

    // True when a logger was installed.
    bool active() const { return m_pLogger != nullptr; }

private:
    std::unique_ptr<VornSupport::VornLogging> m_pLogger;
    VornSupport::VornLogging* m_pPrevious = nullptr;
};
