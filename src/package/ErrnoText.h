#pragma once

#include "vornsupt/VornString.h"

// The system's description of an errno value; empty when the system has none for it.
VornSupport::VornString errnoDescription(int nErrno);

// "errno = <n>, msg = |<description>|", the form every start or file failure is logged in.
VornSupport::VornString errnoMessage(int nErrno);
