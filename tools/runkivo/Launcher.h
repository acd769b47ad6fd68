#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "ExitStatus.h"
#include "KivoLibrary.h"
#include "Parameters.h"

class AnswerDocument;
class LauncherOptions;

// Runs what the options ask for and tells the exit code (ExitStatus.h). Answers go to oOut,
// messages to oErr; a run in the background also reports to the OS log.
class Launcher {
public:
    Launcher(std::ostream& oOut, std::ostream& oErr) : m_oOut(oOut), m_oErr(oErr) {}

    int run(const LauncherOptions& oOptions);

private:
    int help();
    int call(const LauncherOptions& oOptions, const Parameters& oParameters);
    std::optional<KivoLibrary::Answer> send(const KivoLibrary& oLibrary, const LauncherOptions& oOptions,
                                            const Parameters& oParameters);
    void print(const LauncherOptions& oOptions, std::string_view sText, const AnswerDocument& oAnswer);
    // The answer as it came, ending in a line feed.
    void printText(std::string_view sText);
    void complain(const std::string& sMessage);

    std::ostream& m_oOut;
    std::ostream& m_oErr;
    bool m_bBackground = false;
};
