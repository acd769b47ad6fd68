#pragma once

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <string>

#include "unit/functions/TestFiles.h"

// True inside tests/sandbox/run: the system paths are private tmpfs and reboot is the recording
// stub. Tests that work on the fixed system paths run only then.
inline bool inSandbox() {
    if (std::getenv("KIVO_SANDBOX") == nullptr) return false;
    for (const char* pszPath : {"/var/log", "/var/tmp", "/etc/init.d", "/var/lock/"}) {
        struct statfs oFs;
        if (::statfs(pszPath, &oFs) != 0 || oFs.f_type != TMPFS_MAGIC) return false;
    }
    return readFile("/sbin/reboot").find("# kivo-sandbox-stub") != std::string::npos;
}

#define KIVO_REQUIRE_SANDBOX()                                                         \
    do {                                                                               \
        if (!inSandbox()) {                                                            \
            GTEST_SKIP() << "works on system paths: run it through tests/sandbox/run"; \
        }                                                                              \
    } while (0)
