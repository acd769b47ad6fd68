#pragma once

#include "vornsupt/VornString.h"

namespace VornSupport {
class VornException;
}

// The message of a VornException narrowed with the default locale, as the function boundaries
// log and report it.
VornSupport::VornString exceptionText(const VornSupport::VornException& oError);

// The status a function boundary reports for a VornException: its code, or 3079 when it has none.
int exceptionStatus(const VornSupport::VornException& oError);
