#include "Launcher.h"

#include <exception>
#include <ostream>

#include "KivoLibrary.h"
#include "LauncherOptions.h"

int Launcher::run(const LauncherOptions& oOptions) { return oOptions.help() ? help() : sendCmd(oOptions); }

void Launcher::printUsage() const {
    m_oOut << "Usage: runkivo [--help] kivo NAME=VALUE...\n"
              "\n"
              "Loads libkivo.so and calls it once with the NAME=VALUE parameters; zetcmd=NAME\n"
              "chooses the function. The answer is printed on standard output.\n"
              "\n"
              "Exit status: 0 with an answer, 1 when the library gave none, 2 for a command line\n"
              "that is not understood, 3 when the library cannot be loaded or fails.\n"
              "\n"
              "Example: runkivo kivo zetcmd=progress\n";
}

int Launcher::help() {
    printUsage();
    try {
        const KivoLibrary oLibrary(KivoLibrary::locate());
        m_oOut << "\nFunctions (zetcmd=NAME):\n";
        for (const std::string& sName : oLibrary.functionNames()) m_oOut << "  " << sName << "\n";
        m_oOut << "  list-da-functions\n";
    } catch (const std::exception& e) {
        m_oErr << "runkivo: cannot list the functions: " << e.what() << "\n";
        return kExitLibrary;
    }
    return kExitAnswer;
}

int Launcher::sendCmd(const LauncherOptions& oOptions) {
    try {
        const KivoLibrary oLibrary(KivoLibrary::locate());
        const std::optional<std::string> sAnswer = oLibrary.sendCmd(oOptions.parameters());
        if (!sAnswer) {
            m_oErr << "runkivo: no answer from libkivo\n";
            return kExitNoAnswer;
        }
        m_oOut << *sAnswer;
        if (sAnswer->back() != '\n') m_oOut << '\n';
    } catch (const std::exception& e) {
        m_oErr << "runkivo: " << e.what() << "\n";
        return kExitLibrary;
    }
    return kExitAnswer;
}
