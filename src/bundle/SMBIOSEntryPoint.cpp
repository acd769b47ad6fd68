#include "bundle/SMBIOSEntryPoint.h"

#include <cstring>

#include "bundle/SMBIOSBytes.h"

SMBIOSEntryPoint::Result SMBIOSEntryPoint::read(const unsigned char* p, size_t nAvailable, bool bCheckSum) {
    size_t nHeader = 0;
    if (nAvailable >= 4 && std::memcmp(p, "_SM_", 4) == 0) {
        bSMBIOS3 = false;
        nHeader = 0x1C;
        if (nAvailable < 8) return Result::eInvalid;
        nLength = p[5];
        nMajor = p[6];
        nMinor = p[7];
    } else if (nAvailable >= 5 && std::memcmp(p, "_SM3_", 5) == 0) {
        bSMBIOS3 = true;
        nHeader = kSize3;
        if (nAvailable < 9) return Result::eInvalid;
        nLength = p[6];
        nMajor = p[7];
        nMinor = p[8];
    } else {
        return Result::eNoAnchor;
    }
    if (nAvailable < nHeader) return Result::eInvalid;
    if (bCheckSum && nLength != 0) {
        if (nLength > nAvailable) return Result::eInvalid;
        unsigned int nSum = 0;
        for (size_t i = 0; i < nLength; ++i) nSum += p[i];
        if ((nSum & 0xFF) != 0) return Result::eInvalid;
    }
    if (bSMBIOS3) {
        nTableLength = smbios_bytes::dword(p + 0x0C);
        nTableAddress = smbios_bytes::qword(p + 0x10);
    } else {
        nTableLength = smbios_bytes::word(p + 0x16);
        nTableAddress = smbios_bytes::dword(p + 0x18);
    }
    return Result::eValid;
}
