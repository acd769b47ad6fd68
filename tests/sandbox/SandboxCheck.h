#pragma once

// What a test may rely on when it runs under tests/sandbox/run, and a check that it really does.

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kivo_sandbox {

inline constexpr const char* kRecordsDir = "/var/lib/kivo-sandbox/records";
inline constexpr const char* kRpmPrefix = "/opt/kivo-test";
// Every stub holds the line "<kStubMarker>: <name>".
inline constexpr const char* kStubMarker = "# kivo-sandbox-stub";

// Type of the topmost file system mounted exactly at sPath (after resolving links), or "" when no
// mount sits there. Fills *pbShared when the mount propagates to other namespaces.
inline std::string mountTypeAt(const std::string& sPath, bool* pbShared = nullptr) {
    char acResolved[PATH_MAX];
    if (::realpath(sPath.c_str(), acResolved) == nullptr) {
        return "";
    }
    std::ifstream oInfo("/proc/self/mountinfo");
    std::string sLine;
    std::string sType;
    while (std::getline(oInfo, sLine)) {
        std::istringstream oFields(sLine);
        std::string sId, sParent, sDevice, sRoot, sMountPoint, sOptions, sField;
        oFields >> sId >> sParent >> sDevice >> sRoot >> sMountPoint >> sOptions;
        bool bShared = false;
        while (oFields >> sField && sField != "-") {
            bShared = bShared || sField.rfind("shared:", 0) == 0;
        }
        std::string sFsType;
        oFields >> sFsType;
        if (sMountPoint == acResolved) {
            sType = sFsType;
            if (pbShared != nullptr) {
                *pbShared = bShared;
            }
        }
    }
    return sType;
}

// True when the file sPath names holds the stub line for sName.
inline bool isStub(const std::string& sPath, const std::string& sName) {
    std::ifstream oFile(sPath);
    std::string sLine;
    const std::string sWanted = std::string(kStubMarker) + ": " + sName;
    while (std::getline(oFile, sLine)) {
        if (sLine == sWanted) {
            return true;
        }
    }
    return false;
}

// Inside the sandbox /var/log is a private tmpfs and /sbin/reboot the stub; the environment alone
// is not trusted.
inline bool insideSandbox() {
    return std::getenv("KIVO_SANDBOX") != nullptr && mountTypeAt("/var/log") == "tmpfs" &&
           isStub("/sbin/reboot", "reboot");
}

}  // namespace kivo_sandbox

// Stops the current test, before it touches anything, unless it runs under tests/sandbox/run.
#define KIVO_ASSERT_IN_SANDBOX()               \
    ASSERT_TRUE(kivo_sandbox::insideSandbox()) \
        << "this test works on system paths and must run under tests/sandbox/run (kivo_add_test SANDBOX)"
