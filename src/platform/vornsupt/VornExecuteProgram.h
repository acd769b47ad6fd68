#pragma once

#include "vornsupt/VornString.h"

namespace sys {
struct ChildExit;
}

namespace VornSupport {

// Runs a command line (split with VornParseCommandLine, program looked up through PATH, no
// shell). With bWait, waits and stores the exit code (-1 when killed or without status, or when
// the program could not be started) in *piReturnStatus; otherwise stores the pid in
// *phProcessHandle. Returns true when the program was started.
bool VornExecuteProgram(const VornString& sCommandLine, bool bWait, int* phProcessHandle,
                        int* piReturnStatus);

// The return status of a waited-for child: its exit code (0 to 255) when it exited, otherwise -1
// (killed, stopped, no status); how it ended is logged at level 5.
int VornDecodeExitStatus(int nPid, const sys::ChildExit& oExit);

}  // namespace VornSupport
