#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sys {

// One program to start: an argument vector, never a shell.
struct SpawnRequest {
    // The program file. With bSearchPath a name without "/" is looked up through PATH as execvp
    // does (the default "/bin:/usr/bin" when PATH is unset); otherwise it is used as it is, relative
    // to the child's working directory. "/proc/self/fd/N" runs the open file N (see hProgram).
    std::string sProgram;
    // The argument vector; oArguments[0] is the name the program is started under. Each element is
    // one argument whatever blanks or quotes it holds.
    std::vector<std::string> oArguments;
    bool bSearchPath = false;
    // LD_PRELOAD is left out of the child's environment; otherwise it gets the caller's unchanged.
    bool bWithoutPreload = false;
    // The child's working directory when not empty; the caller's is never changed.
    std::string sWorkingDirectory;
    // Descriptors that become the child's standard input, output and error; -1 keeps the caller's.
    // They may be close-on-exec and may be any of 0, 1 and 2.
    int hStdInput = -1;
    int hStdOutput = -1;
    int hStdError = -1;
    // When not -1, the open file to run instead of sProgram (a file checked before it is run cannot
    // be swapped under its name). It stays open in the child, so a script runs as well as a binary;
    // close-on-exec in the caller, it reaches no other child.
    int hProgram = -1;
};

// Where a start failed.
enum class SpawnStep { eNone, eStdInput, eStdOutput, eStdError, eDirectory, eStart };

struct SpawnResult {
    // The child's process id when the program runs, else -1.
    pid_t nPid = -1;
    // eNone when the program runs; otherwise the step that failed and its errno. eStart covers the
    // program file (not found, not executable, not a valid executable) and the process creation.
    SpawnStep eFailed = SpawnStep::eNone;
    int nErrno = 0;
    bool started() const { return nPid > 0; }
};

// Starts the program without copying the caller's address space (posix_spawn). The child gets the
// descriptors of the caller that are not close-on-exec, an empty signal mask and default handling
// of every signal except those the caller ignores (SIGPIPE is always back at its default). The
// caller's working directory, signal mask and handlers stay as they were. Safe on any thread.
SpawnResult spawnProgram(const SpawnRequest& oRequest);

// How a waited-for child ended.
struct ChildExit {
    // False when waitpid failed; nErrno says why.
    bool bWaited = false;
    int nErrno = 0;
    // The raw wait status.
    int nStatus = 0;
    bool exited() const;
    int exitCode() const;
    bool signaled() const;
    int signal() const;
    bool stopped() const;
    int stopSignal() const;
};

// Waits for the child nPid to end, retrying after interruptions.
ChildExit waitForChild(pid_t nPid);

}  // namespace sys
