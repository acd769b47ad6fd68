#pragma once

// The process id of the resume that the boot-time script started: the launcher keeps it in this
// file while that resume runs, and the script's status check reads it. Header only, shared by both.
#define KIVO_RESUME_PID_FILE_NAME "/var/run/qsm_ux_bundleapp.pid"
constexpr char kResumePidFileName[] = KIVO_RESUME_PID_FILE_NAME;
