// The input as text in the default locale's encoding (widen, then narrow back) and as UCS-4 code
// units for the host's UTF-8 conversion, whose output must be valid UTF-8 of the size it reports.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vornsupt/VornString.h"
#include "vornsupt/VornStringUtilities.h"
#include "zetcs/zetcs.h"

namespace {

void fail(const char* pszWhat) {
    std::fprintf(stderr, "fuzz_text_conversion: %s\n", pszWhat);
    std::abort();
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        size_t nMore = 0;
        uint32_t nMin = 0;
        uint32_t nCode = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            nMore = 1, nMin = 0x80, nCode = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            nMore = 2, nMin = 0x800, nCode = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            nMore = 3, nMin = 0x10000, nCode = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= nMore) return false;
        for (size_t k = 1; k <= nMore; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            nCode = (nCode << 6) | (p[i + k] & 0x3F);
        }
        if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) return false;
        i += nMore + 1;
    }
    return true;
}

void checkLocaleRoundTrip(const uint8_t* pData, size_t nSize) {
    const std::locale& oLocale = VornSupport::VornLocaleFactory::getDefaultLocale();
    const VornSupport::VornString sText(reinterpret_cast<const char*>(pData), nSize);
    const VornSupport::VornUString sWide = VornSupport::VornStringUtilities::widen(sText, oLocale);
    const VornSupport::VornString sNarrow = VornSupport::VornStringUtilities::narrow(sWide, oLocale);
    // Narrowing what widening produced is lossless up to the replacement characters.
    if (VornSupport::VornStringUtilities::widen(sNarrow, oLocale) != sWide &&
        sWide.find(L'\uFFFD') == VornSupport::VornUString::npos) {
        fail("widen(narrow(widen(x))) differs from widen(x) without replacement characters");
    }
}

void checkUcs4ToUtf8(const uint8_t* pData, size_t nSize) {
    std::vector<wchar_t> oWide(nSize / sizeof(wchar_t) + 1, 0);
    std::memcpy(oWide.data(), pData, nSize / sizeof(wchar_t) * sizeof(wchar_t));
    uint32_t nNeeded = 0;
    if (KPSUCS4StrToUTF8Str(nullptr, &nNeeded, oWide.data()) != 0) fail("size query failed");
    if (nNeeded == 0) fail("size query gave 0 (the terminating zero counts)");
    std::vector<astring> oOut(nNeeded, '\x7F');
    uint32_t nOutSize = nNeeded;
    if (KPSUCS4StrToUTF8Str(oOut.data(), &nOutSize, oWide.data()) != 0)
        fail("conversion into the reported size failed");
    if (oOut[nNeeded - 1] != '\0') fail("output does not end with its terminating zero at the reported size");
    const size_t nLength = std::strlen(oOut.data());
    if (nLength != nNeeded - 1) fail("output length differs from the reported size");
    if (!validUtf8(reinterpret_cast<const unsigned char*>(oOut.data()), nLength))
        fail("output is not valid UTF-8");
    if (nNeeded > 1) {
        std::vector<astring> oShort(nNeeded - 1, '\x7F');
        uint32_t nShortSize = nNeeded - 1;
        if (KPSUCS4StrToUTF8Str(oShort.data(), &nShortSize, oWide.data()) == 0)
            fail("a buffer one byte short was accepted");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    checkLocaleRoundTrip(pData, nSize);
    checkUcs4ToUtf8(pData, nSize);
    return 0;
}
