#pragma once

#include <cstddef>
#include <string>

namespace sys {

// Buffers of at least this size are worth the advice below.
constexpr size_t kLargeBuffer = 4 * 1024 * 1024;

// Asks the kernel to back the whole pages within the nLength bytes at p with huge pages as they are
// first touched: a buffer of many megabytes then costs a few hundred page faults instead of tens of
// thousands. Only advice, for memory this process owns and has not touched yet: where the kernel
// does not take it (transparent huge pages off, no huge page free), nothing changes. Shorter
// buffers are left alone.
void adviseHugePages(const void* p, size_t nLength);

// sText.reserve(nCapacity), with the advice above for a buffer made anew.
void reserveLarge(std::string& sText, size_t nCapacity);

}  // namespace sys
