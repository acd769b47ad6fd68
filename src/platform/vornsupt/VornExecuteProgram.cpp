#include "vornsupt/VornExecuteProgram.h"

#include <vector>

#include "sys/ErrnoText.h"
#include "sys/Spawn.h"
#include "vornsupt/VornCommandLine.h"
#include "vornsupt/VornLogging.h"

namespace VornSupport {

int VornDecodeExitStatus(int nPid, const sys::ChildExit& oExit) {
    if (oExit.exited()) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " completed with status "
                << oExit.exitCode();
        return oExit.exitCode();
    }
    if (oExit.signaled()) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " was signaled with status "
                << oExit.signal();
    } else if (oExit.stopped()) {
        VLOG(5) << "VornExecuteProgram: child process " << nPid << " was stopped with status "
                << oExit.stopSignal();
    } else {
        VLOG(5) << "VornExecuteProgram: Can't Get Exit Status " << nPid;
    }
    return -1;
}

bool VornExecuteProgram(const VornString& sCommandLine, bool bWait, int* phProcessHandle,
                        int* piReturnStatus) {
    VLOG(4) << "VornExecuteProgram: Executing |" << sCommandLine << "|";
    if (piReturnStatus != nullptr) *piReturnStatus = -1;

    sys::SpawnRequest oRequest;
    VornParseCommandLine(sCommandLine, oRequest.oArguments);
    if (oRequest.oArguments.empty()) {
        VLOG(1) << "VornExecuteProgram: empty command line";
        return false;
    }
    oRequest.sProgram = oRequest.oArguments[0];
    oRequest.bSearchPath = true;
    const sys::SpawnResult oStart = sys::spawnProgram(oRequest);
    if (!oStart.started()) {
        VLOG(1) << "VornExecuteProgram: could not start program: |" << sCommandLine << "|, "
                << sys::errnoMessage(oStart.nErrno);
        return false;
    }
    if (!bWait) {
        if (phProcessHandle != nullptr) *phProcessHandle = oStart.nPid;
        return true;
    }
    const sys::ChildExit oExit = sys::waitForChild(oStart.nPid);
    if (!oExit.bWaited) {
        VLOG(2) << "VornExecuteProgram: Can't Get Exit Status " << oStart.nPid;
        return true;
    }
    if (piReturnStatus != nullptr) *piReturnStatus = VornDecodeExitStatus(oStart.nPid, oExit);
    return true;
}

}  // namespace VornSupport
