#pragma once

#include <string>

namespace VornSupport {

// Byte string used throughout; its text is UTF-8 or plain ASCII.
using VornString = std::string;

// Wide form (UCS-4 on Linux, where wchar_t is 32 bits).
using VornUString = std::wstring;

}  // namespace VornSupport
