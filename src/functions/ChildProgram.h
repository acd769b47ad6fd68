#pragma once

#include <vector>

#include "vornsupt/VornString.h"

// Runs one program as a child process, without a shell, and waits for it.
//
// The argument vector is prepared before fork; between fork and exec the child only makes
// async-signal-safe calls. Standard input is /dev/null, so a program that asks a question gets
// end of file instead of blocking the caller. The child's signal mask is cleared and SIGPIPE is
// back at its default; the caller's own settings are not touched.
class ChildProgram {
public:
    // sPath is the program run; oArgs its argument vector, oArgs[0] the name it is started under.
    ChildProgram(const VornSupport::VornString& sPath, const std::vector<VornSupport::VornString>& oArgs);
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Runs the program to its end. With pOutput, its standard output is collected there, with
    // pErrors its standard error; otherwise each goes where the caller's goes. Returns true when a
    // child process was created.
    // A program that cannot be executed makes the child end with the error number as its exit
    // status; execErrno() then tells it apart from a program that exited with that number.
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
