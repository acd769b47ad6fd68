#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "unit/functions/TestFiles.h"

// The argument lines the sandbox's recording stubs (reboot, chkconfig, update-rc.d, systemctl) wrote.
class SandboxRecords {
public:
    static std::string directory() {
        const char* pszDir = std::getenv("KIVO_SANDBOX_RECORDS");
        return pszDir != nullptr ? pszDir : "/var/lib/kivo-sandbox/records";
    }
    static std::vector<std::string> lines(const std::string& sStub) {
        return fileLines(directory() + "/" + sStub + ".log");
    }
    static void clear() {
        for (const char* pszStub : {"reboot", "chkconfig", "update-rc.d", "systemctl"}) {
            ::unlink((directory() + "/" + pszStub + ".log").c_str());
        }
    }
    // True when /sbin/chkconfig is there (the sandbox can leave it out).
    static bool haveChkconfig() { return ::access("/sbin/chkconfig", X_OK) == 0; }
    // The stub and the argument lines that registering and unregistering the resume script record.
    static std::string registrationStub() { return haveChkconfig() ? "chkconfig" : "update-rc.d"; }
    static std::string addLine() {
        return haveChkconfig() ? "--add qsm_ux_bundleapp" : "qsm_ux_bundleapp defaults";
    }
    static std::string delLine() {
        return haveChkconfig() ? "--del qsm_ux_bundleapp" : "-f qsm_ux_bundleapp remove";
    }
};
