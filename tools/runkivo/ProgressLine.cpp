#include "ProgressLine.h"

#include <cstdio>

#include "UpdateLogView.h"
#include "vocabulary/StatusCodes.h"

namespace {

std::string percent(int nValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "[%3d%%]", nValue);
    return szText;
}

std::string baseName(const std::string& sPath) {
    const size_t nSlash = sPath.rfind('/');
    return nSlash == std::string::npos ? sPath : sPath.substr(nSlash + 1);
}

}  // namespace

std::string ProgressLine::state(const UpdateLogView& oProgress) {
    if (!oProgress.isUpdateLog() || oProgress.status() == SMSTATUS_NO_UPDATE_IN_PROGRESS) return starting();
    // A log without a progress value is complete, unless no package was reached yet.
    const int nPercent = oProgress.progress().value_or(oProgress.packages().empty() ? 0 : 100);
    std::string sLine = percent(nPercent);
    if (const UpdateLogView::Package* pRunning = oProgress.runningPackage()) {
        if (!pRunning->sReleaseId.empty()) sLine += " " + pRunning->sReleaseId;
        sLine += " " + baseName(pRunning->sPath);
    } else if (oProgress.packages().empty()) {
        sLine += " checking the bundle";
    } else {
        sLine += " between packages";
    }
    return sLine;
}

std::string ProgressLine::starting() { return percent(0) + " starting"; }

std::string ProgressLine::withElapsed(const std::string& sState, long nSeconds) {
    char szTime[32];
    if (nSeconds >= 3600) {
        std::snprintf(szTime, sizeof szTime, "%ld:%02ld:%02ld", nSeconds / 3600, nSeconds / 60 % 60,
                      nSeconds % 60);
    } else {
        std::snprintf(szTime, sizeof szTime, "%ld:%02ld", nSeconds / 60, nSeconds % 60);
    }
    return sState + "  " + szTime;
}
