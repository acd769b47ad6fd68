#include <libxml/parser.h>

#include <iostream>

#include "ExitStatus.h"
#include "Launcher.h"
#include "LauncherOptions.h"

int main(int argc, char** argv) {
    // Before any second thread: the watcher parses answers while the library works.
    xmlInitParser();
    Launcher oLauncher(std::cout, std::cerr);
    int nExit = kExitUsage;
    try {
        nExit = oLauncher.run(LauncherOptions::parse(argc, argv));
    } catch (const UsageError& e) {
        std::cerr << "runkivo: " << e.what() << "\n";
        std::cerr << "Try 'runkivo --help'.\n";
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "runkivo: cannot write the answer\n";
        return kExitLauncher;
    }
    return nExit;
}
