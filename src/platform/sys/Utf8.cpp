#include "sys/Utf8.h"

namespace sys {

bool isUnicodeScalar(uint32_t nCode) { return nCode <= 0x10FFFF && (nCode < 0xD800 || nCode > 0xDFFF); }

size_t utf8Length(uint32_t nCode) {
    if (nCode < 0x80) return 1;
    if (nCode < 0x800) return 2;
    if (nCode < 0x10000) return 3;
    return 4;
}

char* putUtf8(char* p, uint32_t nCode) {
    switch (utf8Length(nCode)) {
        case 1:
            *p++ = static_cast<char>(nCode);
            break;
        case 2:
            *p++ = static_cast<char>(0xC0 | (nCode >> 6));
            *p++ = static_cast<char>(0x80 | (nCode & 0x3F));
            break;
        case 3:
            *p++ = static_cast<char>(0xE0 | (nCode >> 12));
            *p++ = static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (nCode & 0x3F));
            break;
        default:
            *p++ = static_cast<char>(0xF0 | (nCode >> 18));
            *p++ = static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (nCode & 0x3F));
            break;
    }
    return p;
}

void appendUtf8(std::string& sText, uint32_t nCode) {
    char aBytes[4];
    const char* pEnd = putUtf8(aBytes, nCode);
    sText.append(aBytes, static_cast<size_t>(pEnd - aBytes));
}

Utf8Char decodeUtf8Char(const unsigned char* p, size_t nLeft) {
    const unsigned char c = p[0];
    if (c < 0x80) return {1, c, true};
    size_t nNeed = 0;
    uint32_t nCode = 0;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    unsigned char nLow = 0x80;
    unsigned char nHigh = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        nNeed = 1;
        nCode = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nNeed = 2;
        nCode = c & 0x0F;
        if (c == 0xE0) nLow = 0xA0;
        if (c == 0xED) nHigh = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nNeed = 3;
        nCode = c & 0x07;
        if (c == 0xF0) nLow = 0x90;
        if (c == 0xF4) nHigh = 0x8F;
    } else {
        return {1, 0, false};
    }
    size_t nLength = 1;
    for (size_t k = 0; k < nNeed; ++k) {
        if (nLength >= nLeft || p[nLength] < nLow || p[nLength] > nHigh) return {nLength, 0, false};
        nCode = (nCode << 6) | (p[nLength] & 0x3F);
        ++nLength;
        nLow = 0x80;
        nHigh = 0xBF;
    }
    return {nLength, nCode, true};
}

}  // namespace sys
