#pragma once

#include "vornsupt/VornString.h"

// Where the kernel publishes the identifier of the current boot; it is new after every restart.
constexpr char kBootIdFileName[] = "/proc/sys/kernel/random/boot_id";

// The identifier of the current boot: the first line of pszFile (the kernel's file unless a test
// names another) without its line end. "" when the file cannot be read or holds no identifier
// (empty, or bytes other than printable ASCII); the reason is logged at level 2.
VornSupport::VornString currentBootId(const char* pszFile = kBootIdFileName);
