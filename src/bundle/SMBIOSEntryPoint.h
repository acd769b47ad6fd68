#pragma once

#include <cstddef>
#include <cstdint>

// The SMBIOS entry point: the anchor ("_SM_" for 2.x, "_SM3_" for 3.x) that gives the version and
// where the structure table lies and how long it is.
struct SMBIOSEntryPoint {
    enum class Result { eNoAnchor, eInvalid, eValid };

    // The size of a 2.x and of a 3.x entry point when the entry point does not give its own.
    static constexpr size_t kSize2 = 0x1F;
    static constexpr size_t kSize3 = 0x18;

    bool bSMBIOS3 = false;
    // The entry point's own length byte; 0 when the firmware left it out.
    unsigned char nLength = 0;
    unsigned char nMajor = 0;
    unsigned char nMinor = 0;
    uint64_t nTableAddress = 0;
    uint32_t nTableLength = 0;

    // Reads the entry point at p, of which nAvailable bytes may be read; nothing beyond them is
    // touched. With bCheckSum the first nLength bytes must sum to 0 (a length of 0 skips the check).
    // The versions are filled in as soon as the anchor and they are readable, also for an entry
    // point that is then rejected as invalid.
    Result read(const unsigned char* p, size_t nAvailable, bool bCheckSum);
};
