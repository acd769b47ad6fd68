#include "vornsupt/VornStringUtilities.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cwchar>
#include <locale>
#include <stdexcept>
#include <typeinfo>

#include "sys/Utf8.h"
#include "vornsupt/VornException.h"

namespace VornSupport {

namespace {

constexpr wchar_t kReplacement = sys::kReplacementCharacter;

enum class Encoding { eAscii, eUtf8, eOther };

// The character encoding of the locale's LC_CTYPE part, told by its name.
Encoding encodingOf(const std::locale& oLocale) {
    VornString sName = oLocale.name();
    // A locale whose categories differ is named "LC_CTYPE=...;LC_NUMERIC=...;...".
    const size_t nCtype = sName.find("LC_CTYPE=");
    if (nCtype != VornString::npos) {
        sName = sName.substr(nCtype + 9);
        sName = sName.substr(0, sName.find(';'));
    }
    if (sName == "C" || sName == "POSIX") return Encoding::eAscii;
    std::transform(sName.begin(), sName.end(), sName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (sName.find("utf-8") != VornString::npos || sName.find("utf8") != VornString::npos)
        return Encoding::eUtf8;
    return Encoding::eOther;
}

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are invalid. Each maximal
// invalid subsequence becomes one U+FFFD.
VornUString decodeUtf8(const VornString& sText) {
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    const size_t n = sText.size();
    VornUString sOut(n, L'\0');
    size_t nOut = 0;
    for (size_t i = 0; i < n;) {
        const sys::Utf8Char oChar = sys::decodeUtf8Char(p + i, n - i);
        sOut[nOut++] = oChar.bValid ? static_cast<wchar_t>(oChar.nCode) : kReplacement;
        i += oChar.nLength;
    }
    sOut.resize(nOut);
    return sOut;
}

VornUString decodeAscii(const VornString& sText) {
    VornUString sOut(sText.size(), L'\0');
    for (size_t i = 0; i < sText.size(); ++i) {
        const auto c = static_cast<unsigned char>(sText[i]);
        sOut[i] = c < 0x80 ? static_cast<wchar_t>(c) : kReplacement;
    }
    return sOut;
}

using Codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// The facet is handed bounded windows: its search for the next NUL runs to the end of the input it
// is given, which over the whole text would make many invalid sequences quadratic.
constexpr size_t kWindow = 4096;

VornUString decodeWithFacet(const VornString& sText, const std::locale& oLocale) {
    const Codecvt& oFacet = std::use_facet<Codecvt>(oLocale);
    // Every character, also a replacement, consumes at least one byte.
    VornUString sOut(sText.size(), L'\0');
    std::mbstate_t oState{};
    const char* pFrom = sText.data();
    const char* const pEnd = pFrom + sText.size();
    wchar_t* pTo = &sOut[0];
    wchar_t* const pToEnd = pTo + sOut.size();
    bool bCutOff = false;
    while (pFrom < pEnd) {
        const char* const pStart = pFrom;
        const char* const pWindowEnd = pFrom + std::min(kWindow, static_cast<size_t>(pEnd - pFrom));
        const char* pFromNext = pFrom;
        wchar_t* pToNext = pTo;
        const auto eResult = oFacet.in(oState, pFrom, pWindowEnd, pFromNext, pTo, pToEnd, pToNext);
        pFrom = pFromNext;
        pTo = pToNext;
        const bool bProgress = pFrom != pStart;
        if (eResult == Codecvt::ok && bProgress) continue;
        if (eResult == Codecvt::partial && pWindowEnd == pEnd) {
            bCutOff = true;
            break;
        }
        // A sequence across the window's end is read whole from the next window.
        if (eResult == Codecvt::partial && bProgress) continue;
        *pTo++ = kReplacement;
        ++pFrom;
        oState = std::mbstate_t{};
    }
    // A sequence cut off at the end of the text, whether left unread or held in the state.
    if (bCutOff || !std::mbsinit(&oState)) *pTo++ = kReplacement;
    sOut.resize(static_cast<size_t>(pTo - sOut.data()));
    // Some converters accept values that are no characters (beyond U+10FFFF, surrogates).
    for (wchar_t& c : sOut) {
        const auto nCode = static_cast<uint32_t>(c);
        if (!sys::isUnicodeScalar(nCode)) c = kReplacement;
    }
    return sOut;
}

VornString encodeUtf8(const VornUString& sText) {
    VornString sOut;
    sOut.reserve(sText.size());
    for (const wchar_t c : sText) {
        const auto nCode = static_cast<uint32_t>(c);
        if (sys::isUnicodeScalar(nCode)) {
            sys::appendUtf8(sOut, nCode);
        } else {
            sOut.push_back('?');
        }
    }
    return sOut;
}

VornString encodeAscii(const VornUString& sText) {
    VornString sOut(sText.size(), '\0');
    for (size_t i = 0; i < sText.size(); ++i) {
        const auto nCode = static_cast<uint32_t>(sText[i]);
        sOut[i] = nCode < 0x80 ? static_cast<char>(nCode) : '?';
    }
    return sOut;
}

VornString encodeWithFacet(const VornUString& sText, const std::locale& oLocale) {
    const Codecvt& oFacet = std::use_facet<Codecvt>(oLocale);
    const size_t nMax = static_cast<size_t>(std::max(oFacet.max_length(), 1));
    // Room for every character at its longest and a final shift sequence.
    VornString sOut((sText.size() + 1) * nMax, '\0');
    std::mbstate_t oState{};
    const wchar_t* pFrom = sText.data();
    const wchar_t* const pEnd = pFrom + sText.size();
    char* pTo = &sOut[0];
    char* const pToEnd = pTo + sOut.size();
    while (pFrom < pEnd) {
        const wchar_t* const pStart = pFrom;
        const wchar_t* const pWindowEnd = pFrom + std::min(kWindow, static_cast<size_t>(pEnd - pFrom));
        const wchar_t* pFromNext = pFrom;
        char* pToNext = pTo;
        const auto eResult = oFacet.out(oState, pFrom, pWindowEnd, pFromNext, pTo, pToEnd, pToNext);
        pFrom = pFromNext;
        pTo = pToNext;
        if (eResult == Codecvt::ok && pFrom != pStart) continue;
        // A character the encoding cannot express.
        *pTo++ = '?';
        ++pFrom;
    }
    char* pShiftNext = pTo;
    oFacet.unshift(oState, pTo, pToEnd, pShiftNext);
    pTo = pShiftNext;
    sOut.resize(static_cast<size_t>(pTo - sOut.data()));
    return sOut;
}

template <class S>
void trimText(S& sText, const S& sChars, VornStringUtilities::tTrimOption eOption) {
    if ((eOption & VornStringUtilities::eTrimRight) != 0) {
        const size_t nLast = sText.find_last_not_of(sChars);
        sText.erase(nLast == S::npos ? 0 : nLast + 1);
    }
    if ((eOption & VornStringUtilities::eTrimLeft) != 0) {
        sText.erase(0, std::min(sText.find_first_not_of(sChars), sText.size()));
    }
}

}  // namespace

const std::locale& VornLocaleFactory::getDefaultLocale(bool bFromEnvironment) {
    if (!bFromEnvironment) return std::locale::classic();
    // Made once; std::locale("") reads the environment without touching the global locale.
    static const std::locale oLocale = [] {
        try {
            return std::locale("");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return oLocale;
}

VornUString VornStringUtilities::widen(const VornString& sText, const std::locale& oLocale) {
    switch (encodingOf(oLocale)) {
        case Encoding::eAscii:
            return decodeAscii(sText);
        case Encoding::eUtf8:
            return decodeUtf8(sText);
        case Encoding::eOther:
            break;
    }
    return decodeWithFacet(sText, oLocale);
}

bool VornStringUtilities::decodesUtf8(const std::locale& oLocale) {
    return encodingOf(oLocale) == Encoding::eUtf8;
}

VornString VornStringUtilities::narrow(const VornUString& sText, const std::locale& oLocale) {
    switch (encodingOf(oLocale)) {
        case Encoding::eAscii:
            return encodeAscii(sText);
        case Encoding::eUtf8:
            return encodeUtf8(sText);
        case Encoding::eOther:
            break;
    }
    return encodeWithFacet(sText, oLocale);
}

VornString VornStringUtilities::tolower(const VornString& sText, const std::locale& oLocale) {
    // One look-up of the facet: use_facet throws where has_facet would have said no.
    const std::ctype<char>* pCtype = nullptr;
    try {
        pCtype = &std::use_facet<std::ctype<char>>(oLocale);
    } catch (const std::bad_cast&) {
        throw VornException("VornStringUtilities::tolower: ctype facet cannot be created for the locale - " +
                            oLocale.name());
    }
    VornString sLower = sText;
    if (!sLower.empty()) pCtype->tolower(&sLower[0], &sLower[0] + sLower.size());
    return sLower;
}

void VornStringUtilities::trim(VornUString& sText, const VornUString& sChars, tTrimOption eOption) {
    trimText(sText, sChars, eOption);
}

void VornStringUtilities::trim(VornString& sText, const VornString& sChars, tTrimOption eOption) {
    trimText(sText, sChars, eOption);
}

}  // namespace VornSupport
