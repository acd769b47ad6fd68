#pragma once

#include <iosfwd>
#include <string>

class LauncherOptions;
class Parameters;

// The start by the boot-time script. The script exports PROGRAM_PATH and PROGRAM_BIN, which
// together name this program, and passes exactly "kivo zetcmd=resume". Init systems give a
// script's start a few minutes and then kill what it started, while a resume may flash firmware
// for longer: such a start therefore continues in the background and the script's start returns
// at once.
class BootStart {
public:
    // True when this process was started that way: no launcher option, the one parameter
    // zetcmd=resume, and PROGRAM_PATH/PROGRAM_BIN resolving to this program.
    static bool recognise(const LauncherOptions& oOptions);
    // Same test with the environment's values given (PROGRAM_PATH, PROGRAM_BIN; null when unset)
    // and this program's path.
    static bool recognise(const LauncherOptions& oOptions, const char* pszProgramPath,
                          const char* pszProgramBin, const std::string& sOwnProgram);

    // Forks. The parent gets false and should exit 0 at once. The child gets true, in a new
    // session, with the working directory / and standard input, output and error on /dev/null.
    // When the fork fails the only process gets true after saying so on oErr and in the OS log,
    // and the resume then runs in the foreground.
    static bool detach(std::ostream& oErr);

    // The parameters of the background run: diagnostics go to the OS log at level 3 unless a
    // target or level is given as a parameter or in KIVO_LOGTARGET or KIVO_LOGLEVEL.
    static void addDiagnostics(Parameters& oParameters);
};
