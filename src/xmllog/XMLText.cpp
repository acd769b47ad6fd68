#include "xmllog/XMLText.h"

#include <libxml/xmlIO.h>

#include <cstdint>
#include <cstring>

#include "sys/LargeBuffers.h"
#include "sys/Utf8.h"

using namespace VornSupport;

namespace {

int appendToString(void* pContext, const char* pBuffer, int nLength) {
    static_cast<std::string*>(pContext)->append(pBuffer, static_cast<size_t>(nLength));
    return nLength;
}

const char kReplacement[] = "\xEF\xBF\xBD";

// Eight bytes at a time: logs are long and mostly printable ASCII.
const uint64_t kOnes = 0x0101010101010101ULL;
const uint64_t kHighBits = 0x8080808080808080ULL;

uint64_t load8(const unsigned char* p) {
    uint64_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

// True when one of the eight bytes of n is below 32 (exact for the word as a whole).
bool hasByteBelow32(uint64_t n) { return ((n - kOnes * 0x20) & ~n & kHighBits) != 0; }

// True when all eight bytes of n are printable ASCII (32 to 127).
bool allPrintableAscii(uint64_t n) {
    // For a byte below 128, adding 0x60 sets its high bit exactly when it is 32 or more; no carry
    // crosses into the next byte.
    return (n & kHighBits) == 0 && ((n + kOnes * 0x60) & kHighBits) == kHighBits;
}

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

// The length of the run of ASCII bytes (below 128) at the start of the nLength bytes at p.
size_t asciiPrefixLength(const unsigned char* p, size_t nLength) {
    size_t i = 0;
    while (i + 8 <= nLength && (load8(p + i) & kHighBits) == 0) i += 8;
    while (i < nLength && p[i] < 0x80) ++i;
    return i;
}

}  // namespace

void makeValidXMLText(VornString& sText) {
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    const size_t n = sText.size();
    size_t i = 0;
    while (i < n) {
        while (i + 8 <= n && allPrintableAscii(load8(p + i))) i += 8;
        if (i >= n) break;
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

void blankControlBytes(VornString& sText) {
    auto* p = reinterpret_cast<unsigned char*>(&sText[0]);
    const size_t n = sText.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && !hasByteBelow32(load8(p + i))) {
            i += 8;
            continue;
        }
        const size_t nEnd = i + 8 <= n ? i + 8 : n;
        for (; i < nEnd; ++i) {
            if (p[i] < 32 && p[i] != '\t' && p[i] != '\n') p[i] = ' ';
        }
    }
}

void appendUtf8Block(VornString& sText, VornString& sBytes, bool bMore) {
    const auto* p = reinterpret_cast<const unsigned char*>(sBytes.data());
    const size_t n = sBytes.size();
    size_t nCopyFrom = 0;
    size_t i = 0;
    while (i < n) {
        i += asciiPrefixLength(p + i, n - i);
        if (i >= n) break;
        const sys::Utf8Char oChar = sys::decodeUtf8Char(p + i, n - i);
        if (oChar.bValid && oChar.nCode != 0xFFFE && oChar.nCode != 0xFFFF) {
            i += oChar.nLength;
            continue;
        }
        sText.append(sBytes, nCopyFrom, i - nCopyFrom);
        const bool bCutOff = !oChar.bValid && i + oChar.nLength == n && p[i] >= 0xC2 && p[i] <= 0xF4;
        if (bMore && bCutOff) {
            sBytes.erase(0, i);
            return;
        }
        sText += kReplacement;
        i += oChar.nLength;
        nCopyFrom = i;
    }
    sText.append(sBytes, nCopyFrom, n - nCopyFrom);
    sBytes.clear();
}

xmlNodePtr newXMLTextNode(xmlDocPtr pDoc, const VornString& sText) {
    const auto* pBytes = reinterpret_cast<const xmlChar*>(sText.data());
    if (sText.size() < sys::kLargeBuffer)
        return xmlNewDocTextLen(pDoc, pBytes, static_cast<int>(sText.size()));
    // What xmlNewDocTextLen does, with the content's memory advised first.
    auto* pContent = static_cast<xmlChar*>(xmlMallocAtomic(sText.size() + 1));
    if (pContent == nullptr) return nullptr;
    sys::adviseHugePages(pContent, sText.size() + 1);
    std::memcpy(pContent, pBytes, sText.size());
    pContent[sText.size()] = 0;
    const xmlNodePtr pText = xmlNewDocText(pDoc, nullptr);
    if (pText == nullptr) {
        xmlFree(pContent);
        return nullptr;
    }
    pText->content = pContent;
    return pText;
}

size_t estimatedSerialisedSize(xmlNodePtr pNode) {
    size_t nSize = 0;
    const auto contentSize = [](const xmlChar* pszText) {
        const size_t n = pszText != nullptr ? static_cast<size_t>(xmlStrlen(pszText)) : 0;
        // Room for some references to characters and entities.
        return n + n / 8 + 16;
    };
    // Depth first, without recursion: a log may nest deeply.
    xmlNodePtr p = pNode;
    while (p != nullptr) {
        if (p->type == XML_ELEMENT_NODE) {
            nSize += 2 * static_cast<size_t>(xmlStrlen(p->name)) + 8;
            for (xmlAttrPtr pAttribute = p->properties; pAttribute != nullptr;
                 pAttribute = pAttribute->next) {
                nSize += static_cast<size_t>(xmlStrlen(pAttribute->name)) + 4;
                for (xmlNodePtr pValue = pAttribute->children; pValue != nullptr; pValue = pValue->next)
                    nSize += contentSize(pValue->content);
            }
        } else {
            nSize += contentSize(p->content);
        }
        if (p->type == XML_ELEMENT_NODE && p->children != nullptr) {
            p = p->children;
            continue;
        }
        while (p != nullptr && p != pNode && p->next == nullptr) p = p->parent;
        p = (p == nullptr || p == pNode) ? nullptr : p->next;
    }
    return nSize;
}

xmlOutputBufferPtr newStringOutput(std::string& sText) {
    return xmlOutputBufferCreateIO(appendToString, nullptr, &sText, nullptr);
}
