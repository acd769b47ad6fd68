#include "functions/ProgramPath.h"

#include <unistd.h>

namespace {
const size_t kMaxProgramPath = 4096;
}

std::unique_ptr<char[]> get_program_path() {
    std::unique_ptr<char[]> pPath = std::make_unique<char[]>(kMaxProgramPath);
    const ssize_t nLength = ::readlink("/proc/self/exe", pPath.get(), kMaxProgramPath);
    // A link that fills the buffer may have been cut short.
    if (nLength <= 0 || static_cast<size_t>(nLength) >= kMaxProgramPath) return nullptr;
    pPath[static_cast<size_t>(nLength)] = '\0';
    return pPath;
}
