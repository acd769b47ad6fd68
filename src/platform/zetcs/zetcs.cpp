#include "zetcs/zetcs.h"

#include <syslog.h>

#include <string>

#include "sys/Utf8.h"
#include "vornsupt/VornOSLog.h"

namespace {

// The code point to encode for c: surrogates and values beyond Unicode become U+FFFD.
uint32_t encodable(wchar_t c) {
    const auto nCode = static_cast<uint32_t>(c);
    return sys::isUnicodeScalar(nCode) ? nCode : sys::kReplacementCharacter;
}

const char* orEmpty(const char* psz) { return psz != nullptr ? psz : ""; }

}  // namespace

extern "C" {

int KPSAppendToCmdLog(uint32_t nCommandId, const astring* pszUserInfo, const astring* pszSource,
                      const astring* pszTitle, int nRecordType) {
    const std::string sText = std::string(orEmpty(pszSource)) + ": " + orEmpty(pszTitle) + ": command " +
                              std::to_string(nCommandId) + ", type " + std::to_string(nRecordType) + ": " +
                              orEmpty(pszUserInfo);
    VornSupport::VornOSLogWrite(LOG_NOTICE, "kivo", sText, sText);
    return 0;
}

// Errors: 1 for a missing size or input, 2 for a buffer too small. A buffer too small receives an
// empty text (when it has room for the zero) and *pnSize the size needed.
int KPSUCS4StrToUTF8Str(astring* pszOut, uint32_t* pnSize, const wchar_t* pszIn) {
    if (pnSize == nullptr || pszIn == nullptr) return 1;
    uint64_t nNeeded = 1;
    for (const wchar_t* p = pszIn; *p != L'\0'; ++p) nNeeded += sys::utf8Length(encodable(*p));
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
    for (const wchar_t* p = pszIn; *p != L'\0'; ++p) pTo = sys::putUtf8(pTo, encodable(*p));
    *pTo = '\0';
    return 0;
}

}  // extern "C"
