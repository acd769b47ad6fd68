#pragma once

// The file SandboxTest writes into each directory inside the namespace, and SandboxLeakTest looks
// for, in vain, on the real system.

namespace kivo_sandbox {

inline constexpr const char* kMarkerName = "kivo-sandbox-leak-marker";
inline constexpr const char* kMarkerDirs[] = {"/var/log",     "/var/lock",      "/var/tmp",  "/etc/init.d",
                                              "/var/lib/rpm", "/opt/kivo-test", "/usr/sbin", "/sbin",
                                              "/run",         "/var/lib/kivo"};

}  // namespace kivo_sandbox
