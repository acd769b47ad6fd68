#pragma once

// A shutdown sends SIGTERM and SIGHUP to every process at once. A call that restarts the machine
// is still inside the library then, and the launcher must not be stopped before its answer is out.
class ShutdownSignals {
public:
    // From now until the process exits, SIGTERM and SIGHUP stay pending instead of stopping it:
    // the launcher prints its answer and exits with its status as soon as the call returns, and a
    // signal that came meanwhile goes with the process. Call it before the library is loaded and
    // before any thread starts, so that every thread holds them back. Programs the library starts
    // get an empty signal mask, so a shutdown stops them as usual.
    static void holdUntilExit();
};
