// Large buffers are marked for huge pages, short ones are not touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "sys/LargeBuffers.h"

namespace {

// The kernel's setting for transparent huge pages: "always", "madvise", "never", or "" without any.
std::string hugePageMode() {
    std::ifstream oIn("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string sLine;
    std::getline(oIn, sLine);
    const size_t nOpen = sLine.find('[');
    const size_t nClose = sLine.find(']');
    return nOpen < nClose && nClose != std::string::npos ? sLine.substr(nOpen + 1, nClose - nOpen - 1) : "";
}

// Whether the kernel would give the mapping that holds p huge pages, as /proc/self/smaps says.
bool eligibleForHugePages(const void* p) {
    std::ifstream oIn("/proc/self/smaps");
    const auto nAddress = reinterpret_cast<uintptr_t>(p);
    bool bInside = false;
    for (std::string sLine; std::getline(oIn, sLine);) {
        uintptr_t nStart = 0;
        uintptr_t nEnd = 0;
        char cDash = 0;
        std::istringstream oRange(sLine);
        if (oRange >> std::hex >> nStart >> cDash >> nEnd && cDash == '-') {
            bInside = nStart <= nAddress && nAddress < nEnd;
        } else if (bInside && sLine.rfind("THPeligible:", 0) == 0) {
            return sLine.find('1') != std::string::npos;
        }
    }
    return false;
}

TEST(LargeBuffersTest, RoomOfALargeBufferIsMarkedForHugePagesAndAShortOneIsNot) {
    if (hugePageMode() != "madvise") GTEST_SKIP() << "transparent huge pages are not set to madvise here";
    std::string sLarge = "kept";
    sys::reserveLarge(sLarge, 64 * sys::kLargeBuffer);
    EXPECT_EQ("kept", sLarge);
    EXPECT_TRUE(eligibleForHugePages(sLarge.data() + sLarge.capacity() / 2));
    std::string sShort;
    sys::reserveLarge(sShort, sys::kLargeBuffer - 1);
    EXPECT_FALSE(eligibleForHugePages(sShort.data() + sShort.capacity() / 2));
}

}  // namespace
