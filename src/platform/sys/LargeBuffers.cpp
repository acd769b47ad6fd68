#include "sys/LargeBuffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace sys {

void adviseHugePages(const void* p, size_t nLength) {
    if (p == nullptr || nLength < kLargeBuffer) return;
    const long nPage = ::sysconf(_SC_PAGESIZE);
    if (nPage <= 0) return;
    const auto nMask = static_cast<uintptr_t>(nPage) - 1;
    const uintptr_t nStart = (reinterpret_cast<uintptr_t>(p) + nMask) & ~nMask;
    const uintptr_t nEnd = (reinterpret_cast<uintptr_t>(p) + nLength) & ~nMask;
    // A refusal (EINVAL where huge pages are not built in) changes nothing.
    if (nEnd > nStart)
        static_cast<void>(::madvise(reinterpret_cast<void*>(nStart), nEnd - nStart, MADV_HUGEPAGE));
}

void reserveLarge(std::string& sText, size_t nCapacity) {
    const size_t nBefore = sText.capacity();
    sText.reserve(nCapacity);
    if (sText.capacity() != nBefore) adviseHugePages(sText.data(), sText.capacity());
}

}  // namespace sys
