#include "zetcs/zetcs.h"

#include <syslog.h>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The code point to encode for c: surrogates and values beyond Unicode become U+FFFD.
uint32_t encodable(wchar_t c) {
    const auto nCode = static_cast<uint32_t>(c);
    if (nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) return kReplacement;
    return nCode;
}

uint32_t utf8Length(uint32_t nCode) {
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

const char* orEmpty(const char* psz) { return psz != nullptr ? psz : ""; }

}  // namespace

extern "C" {

int KPSAppendToCmdLog(uint32_t nCommandId, const astring* pszUserInfo, const astring* pszSource,
                      const astring* pszTitle, int nRecordType) {
    syslog(LOG_USER | LOG_NOTICE, "%s: %s: command %u, type %d: %s", orEmpty(pszSource), orEmpty(pszTitle),
           nCommandId, nRecordType, orEmpty(pszUserInfo));
    return 0;
}

// Errors: 1 for a missing size or input, 2 for a buffer too small. A buffer too small receives an
// empty text (when it has room for the zero) and *pnSize the size needed.
int KPSUCS4StrToUTF8Str(astring* pszOut, uint32_t* pnSize, const wchar_t* pszIn) {
    if (pnSize == nullptr || pszIn == nullptr) return 1;
    uint64_t nNeeded = 1;
    for (const wchar_t* p = pszIn; *p != L'\0'; ++p) nNeeded += utf8Length(encodable(*p));
    if (nNeeded > UINT32_MAX) return 1;
    if (pszOut == nullptr) {
        *pnSize = static_cast<uint32_t>(nNeeded);
        return 0;
    }
    if (nNeeded > *pnSize) {
        if (*pnSize > 0) pszOut[0] = '\0';
        *pnSize = static_cast<uint32_t>(nNeeded);
        return 2;
    }
    char* pTo = pszOut;
    for (const wchar_t* p = pszIn; *p != L'\0'; ++p) pTo = putUtf8(pTo, encodable(*p));
    *pTo = '\0';
    return 0;
}

}  // extern "C"
