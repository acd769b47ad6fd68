#pragma once

#include <functional>

// What an update or a resume does once its bundle has run: the one decision both make, so that
// reboots, the reboot count and the statuses 3082/3083/3084 follow the same rules.

// At most this many reboots per update; a further one is not started.
constexpr int kMaxRebootsPerUpdate = 3;

struct RunEnding {
    enum class Next {
        eNothing,  // the status stays as it is; the end is not announced
        eFinish,   // the update ends here: announce its end
        eReboot,   // install the boot-time service, count the reboot, save and restart
    };
    Next eNext = Next::eNothing;
    // The status to record at once (the run's own unless the decision changes it), then, after the
    // save at once, the status to go on with.
    int nStatusAtOnce = 0;
    int nStatus = 0;
    // Save the log right after nStatusAtOnce is recorded, before anything else.
    bool bSaveAtOnce = false;
    // When finishing: set the progress to 100 and save the log before announcing the end.
    bool bCompleteBeforeFinish = false;
    bool bSaveBeforeFinish = false;
};

// The settings the decision may need, read only when it does (reading them can throw).
struct RunSettings {
    std::function<int()> fnRebootCount;  // reboots this update made so far
    std::function<bool()> fnAutoReboot;
    std::function<bool()> fnContinueOnFailure;
};

// nRunStatus is what Bundle::execute returned; bResume says whether the bundle ran from a resume
// after a reboot.
RunEnding decideRunEnding(bool bResume, int nRunStatus, const RunSettings& oSettings);
