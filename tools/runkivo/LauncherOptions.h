#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A command line the launcher cannot run; the message says why.
class UsageError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// What the launcher was asked to do: runkivo [OPTION...] kivo NAME=VALUE...
//
// Options come before the word "kivo"; every argument after it is a parameter handed to the
// library unchanged.
class LauncherOptions {
   public:
    // Throws UsageError for an unknown option or a missing or different module word.
    static LauncherOptions parse(int argc, char** argv);

    bool help() const { return m_bHelp; }
    // The parameters after "kivo", pointing into argv.
    const std::vector<char*>& parameters() const { return m_oParameters; }

   private:
    bool m_bHelp = false;
    std::vector<char*> m_oParameters;
};
