#pragma once

#include <vector>

#include "vornsupt/VornString.h"

// Child programs are started through the one launcher core (sys::spawnProgram: posix_spawn of an
// explicit argument vector, never a shell) and are waited for without a time-out. The calling
// process keeps its working directory, environment, signal dispositions and descriptors; the child
// inherits the descriptors that are not close-on-exec.
//
// Return status of a waited-for child: its exit code (0 to 255) when it exited, otherwise -1
// (killed, stopped, no status). A program that could not be started (a redirection, its working
// directory or the exec failed) also yields -1, never an exit code; the failed call's errno is then
// stored through piStartErrno where a form offers it (0 when the program started).
//
// The boolean result of every form is false only when the call could not be made at all (no
// program named, a failed wait); a program that could not be started is reported as above.

// Runs the program oArguments[0] with the argument vector oArguments: each element is one argument
// whatever blanks or quotes it holds, and sCmdLine is only the text logged for the run. hStdInput
// (-1 or 0: none) and hStdOutput (-1 or 1: none) become the child's standard input and output.
// bWait false returns once the program started (or failed to) and stores the pid through
// phProcessHandle; bWait true waits and stores the return status through piReturnStatus (-1 when the
// fork fails). useExecvp looks the program up through PATH; otherwise it must be given as a path.
// LD_PRELOAD is removed from the child's environment.
// sWorkingDirectory, when not empty, is the child's working directory (a relative program name or
// PATH entry is resolved in it); failing to enter it counts as a start failure. hStdError (-1 or 2:
// none) becomes the child's standard error. With bWait false and a program that could not be
// started, the pid stored is -1.
bool VornExecuteProgramExLinuxHack(const VornSupport::VornString& sCmdLine,
                                   const std::vector<VornSupport::VornString>& oArguments,
                                   const VornSupport::VornString& sWorkingDirectory, int hStdInput,
                                   int hStdOutput, bool bWait, int* phProcessHandle, int* piReturnStatus,
                                   bool useExecvp, int* piStartErrno, int hStdError = -1);

// Runs the program file sCommandPath (no PATH lookup) with the whole argument vector oArguments
// (argument zero included); sCmdLine is only logged. outputFile, when not empty and writable, is
// truncated and receives standard output and standard error; otherwise both are inherited. Always
// waits; piReturnStatus must not be null. Returns false, with the wait's errno as status, when the
// wait fails.
bool VornExecuteProgramExLinuxHack2(const VornSupport::VornString& sCommandPath,
                                    const std::vector<VornSupport::VornString>& oArguments,
                                    const VornSupport::VornString& sCmdLine,
                                    const VornSupport::VornString& outputFile, int* piReturnStatus,
                                    int* piStartErrno);

// The arguments of a command line: one trailing character that is not a letter or digit is
// dropped, the rest is split with VornParseCommandLine; the first word is the program.
std::vector<VornSupport::VornString> splitProgramCommandLine(const VornSupport::VornString& sCmdLine);

// The words of a text split at every single blank (two blanks in a row give an empty word).
std::vector<VornSupport::VornString> splitAtBlanks(const VornSupport::VornString& sText);

// One program run to its end from an explicit argument vector, with its outcome kept: the form the
// update operations use for unzip, the service registration tools and reboot. Standard input is
// /dev/null, so a program that asks a question gets end of file instead of blocking the caller;
// standard output and error are collected or inherited. The environment is passed unchanged.
class ProcessRunner {
public:
    // sPath is the program run (no PATH lookup); oArgs its argument vector, oArgs[0] the name it is
    // started under.
    ProcessRunner(const VornSupport::VornString& sPath, const std::vector<VornSupport::VornString>& oArgs);
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Runs the program to its end. With pOutput, its standard output is collected there, with
    // pErrors its standard error; otherwise each goes where the caller's goes. Returns true when a
    // child process was created. A program that could not be executed leaves the child's exit
    // status at the error number; execErrno() tells it apart from a program that exited with it.
    bool run(VornSupport::VornString* pOutput = nullptr, VornSupport::VornString* pErrors = nullptr);

    // True when the child ended through exit (not by a signal) and the program was executed.
    bool exitedNormally() const { return m_bExited && m_nExecErrno == 0; }
    // The exit status when the child ended through exit, -1 otherwise.
    int exitCode() const { return m_nExitCode; }
    // The error number of a failed exec or fork, 0 when the program was executed.
    int execErrno() const { return m_nExecErrno; }
    // True when the program was executed and exited with status 0.
    bool succeeded() const { return exitedNormally() && m_nExitCode == 0; }
    // A short description of the outcome for log records.
    VornSupport::VornString describe() const;

private:
    VornSupport::VornString m_sPath;
    std::vector<VornSupport::VornString> m_oArgs;
    bool m_bExited = false;
    int m_nExitCode = -1;
    int m_nSignal = 0;
    int m_nExecErrno = 0;
};
