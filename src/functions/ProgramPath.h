#pragma once

#include <memory>

// The path of the running executable (from /proc/self/exe) as a new NUL-terminated text of at
// most 4096 bytes, or null when it cannot be read. The caller owns the text.
std::unique_ptr<char[]> get_program_path();
