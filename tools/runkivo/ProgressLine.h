#pragma once

#include <string>

class UpdateLogView;

// The live progress line of a watched run: percentage, the package now running, elapsed time,
// for example "[ 50%] EXNIC001 NIC_Driver_7.0.2.BIN  0:12".
class ProgressLine {
public:
    // The line for a progress answer, without the elapsed time.
    static std::string state(const UpdateLogView& oProgress);
    // The line for the state before the run took the update lock.
    static std::string starting();
    // sState followed by the elapsed time as M:SS (H:MM:SS from an hour on).
    static std::string withElapsed(const std::string& sState, long nSeconds);
};
