#pragma once

#include <locale>

#include "vornsupt/VornString.h"

namespace VornSupport {

// The locale of the environment (LC_ALL, LC_CTYPE, LANG), made without changing the process's
// global locale; the classic "C" locale when the environment names none that exists.
class VornLocaleFactory {
public:
    static const std::locale& getDefaultLocale(bool bFromEnvironment = true);
};

class VornStringUtilities {
public:
    enum tTrimOption { eTrimLeft = 1, eTrimRight = 2, eTrimBoth = 3 };

    // Decodes sText in the locale's encoding. Invalid or truncated sequences become U+FFFD and
    // decoding goes on; in the "C" locale bytes above 127 are invalid.
    static VornUString widen(const VornString& sText, const std::locale& oLocale);
    // True when widen() decodes oLocale's text as strict UTF-8 (its LC_CTYPE names UTF-8), false
    // for the "C" locale and every other encoding.
    static bool decodesUtf8(const std::locale& oLocale);
    // Encodes wide text in the locale's encoding; characters it cannot express become "?".
    static VornString narrow(const VornUString& sText, const std::locale& oLocale);
    // Lower-cases with the locale's classification; throws VornException
    // "VornStringUtilities::tolower: ctype facet cannot be created for the locale - ..." when
    // the locale has none.
    static VornString tolower(const VornString& sText, const std::locale& oLocale);
    // Removes the characters of sChars from the chosen ends.
    static void trim(VornUString& sText, const VornUString& sChars, tTrimOption eOption);
    static void trim(VornString& sText, const VornString& sChars, tTrimOption eOption);
};

}  // namespace VornSupport
