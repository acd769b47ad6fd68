#include "BootStart.h"

#include <fcntl.h>
#include <limits.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "LauncherOptions.h"
#include "Parameters.h"
#include "sys/ErrnoText.h"
#include "sys/ProgramPath.h"
#include "sys/ScopedFd.h"

namespace {

const char kResumeCall[] = "zetcmd=resume";
// cOSLog of the library's diagnostic targets.
const char kOSLogTarget[] = "4";
const char kInformationLevel[] = "3";

std::string resolved(const std::string& sPath) {
    char szPath[PATH_MAX];
    return ::realpath(sPath.c_str(), szPath) != nullptr ? std::string(szPath) : std::string();
}

// Standard input, output and error on /dev/null; false when that fails.
bool quietStreams() {
    sys::ScopedFd oNull = sys::ScopedFd::open("/dev/null", O_RDWR);
    if (!oNull.valid()) return false;
    bool bDone = true;
    for (int hStream = 0; hStream <= 2; ++hStream) bDone = ::dup2(oNull.get(), hStream) == hStream && bDone;
    // A descriptor that became a standard stream stays open as that stream.
    if (oNull.get() <= 2) oNull.release();
    return bDone;
}

}  // namespace

bool BootStart::recognise(const LauncherOptions& oOptions) {
    return recognise(oOptions, std::getenv("PROGRAM_PATH"), std::getenv("PROGRAM_BIN"),
                     sys::programPath().value_or(std::string()));
}

bool BootStart::recognise(const LauncherOptions& oOptions, const char* pszProgramPath,
                          const char* pszProgramBin, const std::string& sOwnProgram) {
    if (!oOptions.plain()) return false;
    const std::vector<std::string>& oTexts = oOptions.parameters().texts();
    if (oTexts.size() != 1 || oTexts.front() != kResumeCall) return false;
    if (pszProgramPath == nullptr || pszProgramBin == nullptr || *pszProgramBin == '\0') return false;
    const std::string sScriptProgram = resolved(std::string(pszProgramPath) + "/" + pszProgramBin);
    return !sScriptProgram.empty() && sScriptProgram == resolved(sOwnProgram);
}

bool BootStart::detach(std::ostream& oErr) {
    // The library's own OS-log records then carry the program's name and process id too.
    ::openlog("runkivo", LOG_PID, LOG_DAEMON);
    oErr.flush();
    const pid_t nChild = ::fork();
    if (nChild > 0) return false;
    if (nChild < 0) {
        const int nError = errno;
        oErr << "runkivo: cannot continue in the background (" << sys::errnoDescription(nError)
             << "), resuming in the foreground\n";
        ::syslog(LOG_WARNING, "cannot continue in the background (%s), resuming in the foreground",
                 sys::errnoDescription(nError).c_str());
        return true;
    }
    ::setsid();
    if (::chdir("/") != 0) {
        ::syslog(LOG_WARNING, "cannot change to /: %s", sys::errnoDescription(errno).c_str());
    }
    if (!quietStreams()) {
        ::syslog(LOG_WARNING, "cannot put the standard streams on /dev/null: %s",
                 sys::errnoDescription(errno).c_str());
    }
    ::syslog(LOG_NOTICE, "started by the boot-time script, resuming the update in the background");
    return true;
}

void BootStart::addDiagnostics(Parameters& oParameters) {
    if (!oParameters.has("dbgtarget") && std::getenv("KIVO_LOGTARGET") == nullptr) {
        oParameters.set("dbgtarget", kOSLogTarget);
    }
    if (!oParameters.has("dbglevel") && std::getenv("KIVO_LOGLEVEL") == nullptr) {
        oParameters.set("dbglevel", kInformationLevel);
    }
}
