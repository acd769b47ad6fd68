#pragma once

#include <cstdint>

// Little-endian fields of SMBIOS data; the caller makes sure the bytes are there.
namespace smbios_bytes {

inline uint16_t word(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t dword(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t qword(const unsigned char* p) {
    return static_cast<uint64_t>(dword(p)) | (static_cast<uint64_t>(dword(p + 4)) << 32);
}

}  // namespace smbios_bytes
