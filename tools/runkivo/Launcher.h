#pragma once

#include <iosfwd>

class LauncherOptions;

// Exit codes of the launcher.
enum LauncherExit {
    kExitAnswer = 0,    // the library answered; the answer is on standard output
    kExitNoAnswer = 1,  // the library gave no answer
    kExitUsage = 2,     // the command line was not understood
    kExitLibrary = 3,   // libkivo.so could not be loaded or failed
};

// Runs what the options ask for and tells the exit code. Answers go to oOut, messages to oErr.
class Launcher {
   public:
    Launcher(std::ostream& oOut, std::ostream& oErr) : m_oOut(oOut), m_oErr(oErr) {}

    int run(const LauncherOptions& oOptions);

   private:
    void printUsage() const;
    int help();
    int sendCmd(const LauncherOptions& oOptions);

    std::ostream& m_oOut;
    std::ostream& m_oErr;
};
