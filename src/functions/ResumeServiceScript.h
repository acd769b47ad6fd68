#pragma once

#include "vornsupt/VornString.h"

// The boot-time init script that resumes an update after a reboot, and its registration with the
// init system.
//
// Two variants: when the running program's path holds "runkivo", the script starts that launcher
// from the launcher's own directory with "kivo zetcmd=resume"; otherwise it starts the installed
// "zetupdate" program with "system resume". The script is registered with chkconfig where it
// exists and with update-rc.d otherwise, to start in runlevels 2 to 5 and stop in 0, 1 and 6.
//
// The script's status is "running" only while the pid file kResumePidFileName names a
// live process of the program it starts (the launcher keeps that file during a boot-time resume);
// start then returns 0 without starting another, and stop signals only that process. Other
// processes of the same program never count.
class ResumeServiceScript {
public:
    static const char* const kServiceName;       // "qsm_ux_bundleapp"
    static const char* const kScriptFileName;    // "/etc/init.d/qsm_ux_bundleapp"
    static const char* const kChkconfigProgram;  // "/sbin/chkconfig"
    static const char* const kUpdateRcdProgram;  // "/usr/sbin/update-rc.d"
    static const char* const kSystemctlProgram;  // "/bin/systemctl"

    // The script text for a program running from sProgramPath (an empty path selects the system
    // variant).
    static VornSupport::VornString text(const VornSupport::VornString& sProgramPath);

    // Replaces the script atomically with text(sProgramPath), mode 0500, and registers it unless a
    // script was in place already (an update registers its script once). A script that cannot be
    // written is logged and leaves no service; registration failures are not detected.
    static void install(const VornSupport::VornString& sProgramPath);
    // Unregisters and deletes the script when it exists; under systemd, systemd is reloaded after
    // the deletion (by update-rc.d, or here after chkconfig), so no unit of it stays loaded.
    static void remove();
};
