#pragma once

#include <string>

namespace sys {

// The system's description of an errno value ("Permission denied"); empty when the system has
// none for it. Safe on any thread.
std::string errnoDescription(int nErrno);

// "errno = <n>, msg = |<description>|": the one form in which a failed system call is logged.
std::string errnoMessage(int nErrno);

}  // namespace sys
