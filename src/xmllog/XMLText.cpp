#include "xmllog/XMLText.h"

#include <cstdint>

#include "sys/Utf8.h"

using namespace VornSupport;

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence of an XML character at p[0], or 0 when the bytes there are
// not one. Overlong forms, surrogates, values above U+10FFFF, U+FFFE and U+FFFF are not valid.
size_t xmlCharLength(const unsigned char* p, size_t nLeft) {
    const unsigned char c = p[0];
    if (c < 0x80) {
        return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    }
    const sys::Utf8Char oChar = sys::decodeUtf8Char(p, nLeft);
    if (!oChar.bValid || oChar.nCode == 0xFFFE || oChar.nCode == 0xFFFF) return 0;
    return oChar.nLength;
}

// Bytes replaced by one U+FFFD at p[0], where no valid character starts: a lead byte with the
// continuation bytes that follow it, at most as many as its form takes (a forbidden but well-formed
// character such as U+FFFE is replaced whole); any other byte alone.
size_t invalidSequenceLength(const unsigned char* p, size_t nLeft) {
    const unsigned char c = p[0];
    const size_t nForm = (c >= 0xC2 && c <= 0xDF)   ? 2
                         : (c >= 0xE0 && c <= 0xEF) ? 3
                         : (c >= 0xF0 && c <= 0xF4) ? 4
                                                    : 1;
    size_t nLength = 1;
    while (nLength < nForm && nLength < nLeft && (p[nLength] & 0xC0) == 0x80) {
        ++nLength;
    }
    return nLength;
}

}  // namespace

void makeValidXMLText(VornString& sText) {
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    const size_t n = sText.size();
    size_t i = 0;
    while (i < n) {
        const size_t nLength = xmlCharLength(p + i, n - i);
        if (nLength == 0) break;
        i += nLength;
    }
    if (i == n) return;

    VornString sValid(sText, 0, i);
    sValid.reserve(n + 16);
    while (i < n) {
        const size_t nLength = xmlCharLength(p + i, n - i);
        if (nLength > 0) {
            sValid.append(sText, i, nLength);
            i += nLength;
        } else if (p[i] < 0x20) {
            sValid += ' ';
            ++i;
        } else {
            sValid += kReplacement;
            i += invalidSequenceLength(p + i, n - i);
        }
    }
    sText.swap(sValid);
}
