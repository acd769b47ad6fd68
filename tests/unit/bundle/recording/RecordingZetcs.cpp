// Test build of the host library libzetcs.so.1: records command-log calls.
#include <cstdint>
#include <string>

#include "RecordFile.h"
#include "zetcs/zetcs.h"

int KPSAppendToCmdLog(uint32_t nCommandId, const astring* pszUserInfo, const astring* pszSource,
                      const astring* pszTitle, int nRecordType) {
    recording::append({"KPSAppendToCmdLog", std::to_string(nCommandId), recording::escape(pszUserInfo),
                       recording::escape(pszSource), recording::escape(pszTitle),
                       std::to_string(nRecordType)});
    return 0;
}

namespace {

// UTF-8 of one code point; surrogates and values above U+10FFFF become U+FFFD.
std::string utf8(uint32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

int KPSUCS4StrToUTF8Str(astring* pszOut, uint32_t* pnSize, const wchar_t* pszIn) {
    if (pnSize == nullptr || pszIn == nullptr) return -1;
    std::string sText;
    for (const wchar_t* p = pszIn; *p != 0; ++p) sText += utf8(static_cast<uint32_t>(*p));
    const uint32_t nNeeded = static_cast<uint32_t>(sText.size() + 1);
    if (pszOut == nullptr) {
        *pnSize = nNeeded;
        return 0;
    }
    if (*pnSize < nNeeded) return -1;
    sText.copy(pszOut, sText.size());
    pszOut[sText.size()] = '\0';
    return 0;
}
