#pragma once

#include <memory>

#include "vornsupt/VornProperties.h"
#include "vornsupt/VornString.h"

namespace VornSupport {
class VornLogging;
}

// The diagnostic logger one call asks for. setup() makes it from dbglevel/dbgtarget (or
// KIVO_LOGLEVEL/KIVO_LOGTARGET) and installs it process-wide, unless the target selects none of
// file, console, OS log and custom. The logger belongs to this object: when the object goes away
// the process-wide logger is the one that was current before (or the logger of another call that
// is still alive), so calls may overlap on several host threads.
class DiagnosticLogging {
public:
    DiagnosticLogging();
    ~DiagnosticLogging();
    DiagnosticLogging(const DiagnosticLogging&) = delete;
    DiagnosticLogging& operator=(const DiagnosticLogging&) = delete;

    // Only the first call makes a logger. The first call also writes a level-2 record for each
    // parameter the function named by zetcmd does not read and each boolean option that is neither
    // "true" nor "false", with the name that was probably meant.
    void setup(const VornSupport::VornProperties<VornSupport::VornString>& parameters);

private:
    void installLogger(const VornSupport::VornProperties<VornSupport::VornString>& parameters);

    std::unique_ptr<VornSupport::VornLogging> m_pLogger;
    bool m_bParametersChecked = false;
};
