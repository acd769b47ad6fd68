#pragma once

#include <vector>

#include "vornsupt/VornString.h"

namespace VornSupport {

// Splits a command line into words at runs of blanks and tabs. Double quotes group a word that
// holds blanks (the quotes are dropped); a backslash before a quote or a backslash escapes it.
// Returns false for an unterminated quote (the words up to it are still filled in).
bool VornParseCommandLine(const VornString& sCommandLine, std::vector<VornString>& oArguments);

// Splits a text at each occurrence of any delimiter character: two delimiters in a row give an
// empty token, and a trailing delimiter gives an empty last token. An empty text has no tokens.
class VornTokenizer {
public:
    VornTokenizer(const VornString& sText, const VornString& sDelimiters);
    bool hasMoreTokens() const;
    VornString nextToken();

private:
    std::vector<VornString> m_oTokens;
    size_t m_nNext = 0;
};

}  // namespace VornSupport
