#include "vornsupt/VornCommandLine.h"

namespace VornSupport {

bool VornParseCommandLine(const VornString& sCommandLine, std::vector<VornString>& oArguments) {
    VornString sWord;
    // A word has begun even when it is still empty: "" is an empty argument.
    bool bInWord = false;
    bool bInQuote = false;
    for (size_t i = 0; i < sCommandLine.size(); ++i) {
        const char c = sCommandLine[i];
        if (c == '\\' && i + 1 < sCommandLine.size() &&
            (sCommandLine[i + 1] == '"' || sCommandLine[i + 1] == '\\')) {
            sWord += sCommandLine[++i];
            bInWord = true;
        } else if (c == '"') {
            bInQuote = !bInQuote;
            bInWord = true;
        } else if (!bInQuote && (c == ' ' || c == '\t')) {
            if (bInWord) oArguments.push_back(sWord);
            sWord.clear();
            bInWord = false;
        } else {
            sWord += c;
            bInWord = true;
        }
    }
    if (bInQuote) return false;
    if (bInWord) oArguments.push_back(sWord);
    return true;
}

VornTokenizer::VornTokenizer(const VornString& sText, const VornString& sDelimiters) {
    if (sText.empty()) return;
    size_t nStart = 0;
    for (;;) {
        const size_t nPos = sText.find_first_of(sDelimiters, nStart);
        if (nPos == VornString::npos) {
            m_oTokens.push_back(sText.substr(nStart));
            break;
        }
        m_oTokens.push_back(sText.substr(nStart, nPos - nStart));
        nStart = nPos + 1;
    }
}

bool VornTokenizer::hasMoreTokens() const { return m_nNext < m_oTokens.size(); }

VornString VornTokenizer::nextToken() { return hasMoreTokens() ? m_oTokens[m_nNext++] : VornString(); }

}  // namespace VornSupport
