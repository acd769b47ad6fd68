#pragma once

#include <string>
#include <vector>

class BAXMLDoc;

// The restart flag the system's own tools and monitoring read: /run/reboot-required, and one line
// per package that needs the restart in /run/reboot-required.pkgs.
class RebootRequiredFlag {
public:
    static const char* const kFlagFile;
    static const char* const kPackagesFile;

    // True when the finished update oDoc leaves a restart to be done: its status asks for a reboot
    // or a power cycle (3073, 3074, 3084, 3093). A status that reads as a failure after the reboot
    // limit was reached does not say so and raises nothing.
    static bool needed(const BAXMLDoc& oDoc);
    // The packages of oDoc whose last result asks for a restart (release id, else path), as names
    // of one line each; "kivo" when no entry names one.
    static std::vector<std::string> packages(const BAXMLDoc& oDoc);
    // Creates the flag file when missing and adds the names the packages file does not hold yet,
    // each file replaced atomically. Failures are logged, never raised.
    static void raise(const std::vector<std::string>& oPackages);
};
