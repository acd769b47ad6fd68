#pragma once

#include <optional>
#include <string>

namespace sys {

// The path of the running executable, read from /proc/self/exe; nothing when it cannot be read
// or is longer than 4095 bytes.
std::optional<std::string> programPath();

}  // namespace sys
