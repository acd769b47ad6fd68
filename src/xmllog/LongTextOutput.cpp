#include "xmllog/LongTextOutput.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sys/LargeBuffers.h"
#include "sys/Utf8.h"
#include "xmllog/XMLText.h"

namespace {

bool plainByte(unsigned char c, TextEscaping eEscaping) {
    if (c == '<' || c == '>' || c == '&') return false;
    if (eEscaping == TextEscaping::eUtf8) return c != '\r';
    return (c >= 0x20 && c < 0x80) || c == '\n' || c == '\t';
}

#ifdef __SSE2__
// The bytes of the sixteen at p that libxml2 does not write as they are, one bit each.
unsigned specialBytes16(const unsigned char* p, TextEscaping eEscaping) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    if (eEscaping == TextEscaping::eUtf8) {
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    } else {
        // Compared as signed bytes, those from 128 up are below 32 too.
        const __m128i mKept =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        m = _mm_or_si128(m, _mm_andnot_si128(mKept, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// The length of the run of bytes at p that libxml2 writes as they are.
size_t plainRun(const unsigned char* p, size_t nLeft, TextEscaping eEscaping) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= nLeft; i += 16) {
        if (const unsigned nSpecial = specialBytes16(p + i, eEscaping)) {
            return i + static_cast<size_t>(__builtin_ctz(nSpecial));
        }
    }
#endif
    while (i < nLeft && plainByte(p[i], eEscaping)) ++i;
    return i;
}

bool isXMLChar(uint32_t nCode) {
    return nCode == 0x9 || nCode == 0xA || nCode == 0xD || (nCode >= 0x20 && nCode <= 0xD7FF) ||
           (nCode >= 0xE000 && nCode <= 0xFFFD) || (nCode >= 0x10000 && nCode <= 0x10FFFF);
}

size_t hexDigits(uint32_t nCode) {
    size_t n = 1;
    while (nCode >= 16) {
        nCode >>= 4;
        ++n;
    }
    return n;
}

// What libxml2 writes for the byte or character at p that is not plain: a fixed replacement of
// nSize bytes, or (pszText null) a character reference to nCode; nRead is how many bytes it stands for.
struct Escape {
    const char* pszText;
    size_t nSize;
    uint32_t nCode;
    size_t nRead;
};

// False where this code does not know what libxml2 writes.
bool escapeAt(const unsigned char* p, size_t nLeft, TextEscaping eEscaping, Escape& oEscape) {
    switch (p[0]) {
        case '<':
            oEscape = {"&lt;", 4, 0, 1};
            return true;
        case '>':
            oEscape = {"&gt;", 4, 0, 1};
            return true;
        case '&':
            oEscape = {"&amp;", 5, 0, 1};
            return true;
        case '\r':
            oEscape = {eEscaping == TextEscaping::eUtf8 ? "&#13;" : "&#xD;", 5, 0, 1};
            return true;
        default:
            break;
    }
    if (eEscaping == TextEscaping::eUtf8 || p[0] < 0x80) return false;
    // Two-byte characters, the most frequent, without the general decoder.
    if (p[0] >= 0xC2 && p[0] <= 0xDF && nLeft >= 2 && (p[1] & 0xC0) == 0x80) {
        const uint32_t nCode = (static_cast<uint32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        oEscape = {nullptr, nCode < 0x100 ? size_t{6} : size_t{7}, nCode, 2};
        return true;
    }
    const sys::Utf8Char oChar = sys::decodeUtf8Char(p, nLeft);
    if (!oChar.bValid || !isXMLChar(oChar.nCode)) return false;
    oEscape = {nullptr, 4 + hexDigits(oChar.nCode), oChar.nCode, oChar.nLength};
    return true;
}

char* writeEscape(const Escape& oEscape, char* pOut) {
    if (oEscape.pszText != nullptr) {
        std::memcpy(pOut, oEscape.pszText, oEscape.nSize);
        return pOut + oEscape.nSize;
    }
    static const char kHex[] = "0123456789ABCDEF";
    *pOut++ = '&';
    *pOut++ = '#';
    *pOut++ = 'x';
    for (size_t k = oEscape.nSize - 4; k-- > 0;) *pOut++ = kHex[(oEscape.nCode >> (4 * k)) & 0xF];
    *pOut++ = ';';
    return pOut;
}

// pDoc as the escaping's serialisation writes it: saved without encoding, or its root dumped.
std::string serialised(xmlDocPtr pDoc, TextEscaping eEscaping) {
    std::string sText;
    xmlOutputBufferPtr pOutput = newStringOutput(sText);
    if (pOutput == nullptr) return std::string();
    if (eEscaping == TextEscaping::eAsciiReferences) {
        if (xmlSaveFormatFileTo(pOutput, pDoc, nullptr, 0) < 0) return std::string();
    } else {
        xmlNodeDumpOutput(pOutput, pDoc, xmlDocGetRootElement(pDoc), 0, 0, nullptr);
        if (xmlOutputBufferClose(pOutput) < 0) return std::string();
    }
    return sText;
}

// True when libxml2 writes a text holding every kind of character the escaping treats apart as
// writeEscapedText() does.
bool libxml2EscapesAsHere(TextEscaping eEscaping) {
    static const char kSample[] =
        "plain <tag> & \"quoted\" 'text'\r\n\ttab ]]> \x7F"
        "\xC3\xA9 \xDF\xBF \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF";
    const auto* pSample = reinterpret_cast<const unsigned char*>(kSample);
    const size_t nSample = sizeof kSample - 1;
    size_t nSize = 0;
    if (!escapedTextSize(pSample, nSample, eEscaping, nSize)) return false;
    std::string sEscaped(nSize, '\0');
    writeEscapedText(pSample, nSample, eEscaping, &sEscaped[0]);

    xmlDocPtr pDoc = xmlNewDoc(BAD_CAST "1.0");
    const xmlNodePtr pRoot = pDoc != nullptr ? xmlNewDocNode(pDoc, nullptr, BAD_CAST "a", nullptr) : nullptr;
    const xmlNodePtr pText = pRoot != nullptr ? xmlNewDocText(pDoc, pSample) : nullptr;
    bool bSame = false;
    if (pText != nullptr) {
        xmlDocSetRootElement(pDoc, pRoot);
        xmlAddChild(pRoot, pText);
        const std::string sWhole = serialised(pDoc, eEscaping);
        xmlNodeSetContent(pRoot, nullptr);
        const std::string sEmpty = serialised(pDoc, eEscaping);
        const size_t nAt = sEmpty.find("<a/>");
        bSame = !sWhole.empty() && nAt != std::string::npos &&
                sWhole == sEmpty.substr(0, nAt) + "<a>" + sEscaped + "</a>" + sEmpty.substr(nAt + 4);
    }
    if (pRoot != nullptr && pText == nullptr) xmlFreeNode(pRoot);
    if (pDoc != nullptr) xmlFreeDoc(pDoc);
    return bSame;
}

bool escapingUsable(TextEscaping eEscaping) {
    static const bool bReferences = libxml2EscapesAsHere(TextEscaping::eAsciiReferences);
    static const bool bUtf8 = libxml2EscapesAsHere(TextEscaping::eUtf8);
    return eEscaping == TextEscaping::eUtf8 ? bUtf8 : bReferences;
}

}  // namespace

std::string uniqueCommentText(const char* pszPrefix, const void* pOwner) {
    // Unique enough that no document holds it by chance: the time and the owner's address.
    char szText[96];
    std::snprintf(
        szText, sizeof szText, "%s-%llx-%p", pszPrefix,
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()), pOwner);
    return szText;
}

bool escapedTextSize(const unsigned char* p, size_t nLength, TextEscaping eEscaping, size_t& nSize) {
    nSize = 0;
    size_t i = 0;
    while (i < nLength) {
        const size_t nRun = plainRun(p + i, nLength - i, eEscaping);
        nSize += nRun;
        i += nRun;
        if (i >= nLength) break;
        Escape oEscape{};
        if (!escapeAt(p + i, nLength - i, eEscaping, oEscape)) return false;
        nSize += oEscape.nSize;
        i += oEscape.nRead;
    }
    return true;
}

char* writeEscapedText(const unsigned char* p, size_t nLength, TextEscaping eEscaping, char* pOut) {
    size_t i = 0;
    while (i < nLength) {
        const size_t nRun = plainRun(p + i, nLength - i, eEscaping);
        std::memcpy(pOut, p + i, nRun);
        pOut += nRun;
        i += nRun;
        if (i >= nLength) break;
        Escape oEscape{};
        if (!escapeAt(p + i, nLength - i, eEscaping, oEscape)) {
            // Not reached for text whose size was found: the byte as it is.
            *pOut++ = static_cast<char>(p[i++]);
            continue;
        }
        pOut = writeEscape(oEscape, pOut);
        i += oEscape.nRead;
    }
    return pOut;
}

LongTextStandIns::LongTextStandIns(xmlDocPtr pDoc, TextEscaping eEscaping)
    : m_pDoc(pDoc),
      m_eEscaping(eEscaping),
      m_bUsable(pDoc != nullptr && escapingUsable(eEscaping)),
      m_sMark(uniqueCommentText("kivo-text", this) + "-") {}

LongTextStandIns::~LongTextStandIns() {
    for (auto it = m_oStandIns.rbegin(); it != m_oStandIns.rend(); ++it) {
        xmlReplaceNode(it->pComment, it->pText);
        xmlFreeNode(it->pComment);
    }
}

void LongTextStandIns::standIn(xmlNodePtr pElement) {
    if (!m_bUsable || pElement == nullptr || pElement->type != XML_ELEMENT_NODE) return;
    // Depth first, without recursion: a log may nest deeply. A text replaced is not walked again.
    xmlNodePtr p = pElement->children;
    while (p != nullptr) {
        xmlNodePtr pNext = p;
        if (p->type == XML_TEXT_NODE && p->name != xmlStringTextNoenc && p->content != nullptr &&
            ::strnlen(reinterpret_cast<const char*>(p->content), kLongText) == kLongText && replace(p)) {
            pNext = m_oStandIns.back().pComment;
        }
        if (pNext->type == XML_ELEMENT_NODE && pNext->children != nullptr) {
            p = pNext->children;
            continue;
        }
        while (pNext != nullptr && pNext != pElement && pNext->next == nullptr) pNext = pNext->parent;
        p = (pNext == nullptr || pNext == pElement) ? nullptr : pNext->next;
    }
}

bool LongTextStandIns::replace(xmlNodePtr pText) {
    const size_t nLength = std::strlen(reinterpret_cast<const char*>(pText->content));
    size_t nSize = 0;
    if (!escapedTextSize(pText->content, nLength, m_eEscaping, nSize)) return false;
    const std::string sText = m_sMark + std::to_string(m_oStandIns.size());
    m_oStandIns.reserve(m_oStandIns.size() + 1);
    const xmlNodePtr pComment = xmlNewDocComment(m_pDoc, reinterpret_cast<const xmlChar*>(sText.c_str()));
    if (pComment == nullptr) return false;
    xmlReplaceNode(pText, pComment);
    m_oStandIns.push_back({pText, pComment, nLength, nSize});
    return true;
}

const LongTextStandIns::StandIn* LongTextStandIns::standInAt(const std::string& sText, size_t nStart,
                                                             size_t& nLength) const {
    static const char kOpen[] = "<!--";
    static const char kClose[] = "-->";
    size_t i = nStart + 4 + m_sMark.size();
    if (sText.compare(nStart, 4, kOpen) != 0 || sText.compare(nStart + 4, m_sMark.size(), m_sMark) != 0)
        return nullptr;
    size_t nIndex = 0;
    const size_t nDigits = i;
    while (i < sText.size() && sText[i] >= '0' && sText[i] <= '9' && i - nDigits < 12)
        nIndex = nIndex * 10 + static_cast<size_t>(sText[i++] - '0');
    if (i == nDigits || nIndex >= m_oStandIns.size() || sText.compare(i, 3, kClose) != 0) return nullptr;
    nLength = i + 3 - nStart;
    return &m_oStandIns[nIndex];
}

std::vector<LongTextStandIns::Found> LongTextStandIns::find(const std::string& sText) const {
    std::vector<Found> oFound;
    if (m_oStandIns.empty()) return oFound;
    const std::string sOpen = "<!--" + m_sMark;
    for (size_t nAt = sText.find(sOpen); nAt != std::string::npos; nAt = sText.find(sOpen, nAt + 1)) {
        size_t nLength = 0;
        const StandIn* pStandIn = standInAt(sText, nAt, nLength);
        if (pStandIn != nullptr) oFound.push_back({nAt, nLength, pStandIn});
    }
    return oFound;
}

std::string LongTextStandIns::expand(std::string&& sSerialised) const {
    std::string sText(std::move(sSerialised));
    const std::vector<Found> oFound = find(sText);
    if (oFound.empty()) return sText;
    size_t nSize = sText.size();
    for (const Found& oComment : oFound) nSize = nSize - oComment.nLength + oComment.pStandIn->nEscapedSize;
    std::string sResult;
    sys::reserveLarge(sResult, nSize);
    sResult.resize(nSize);
    char* pOut = &sResult[0];
    size_t nFrom = 0;
    for (const Found& oComment : oFound) {
        std::memcpy(pOut, sText.data() + nFrom, oComment.nAt - nFrom);
        pOut += oComment.nAt - nFrom;
        pOut = writeEscapedText(oComment.pStandIn->pText->content, oComment.pStandIn->nLength, m_eEscaping,
                                pOut);
        nFrom = oComment.nAt + oComment.nLength;
    }
    std::memcpy(pOut, sText.data() + nFrom, sText.size() - nFrom);
    return sResult;
}

bool LongTextStandIns::write(const std::string& sSerialised, const Writer& fWrite) const {
    // The text is escaped a slice at a time; a slice ends before a character's first byte (the text
    // is valid UTF-8 where that matters), and no byte or character grows more than fivefold.
    const size_t kSlice = 64 * 1024;
    std::vector<char> oBuffer(5 * kSlice);
    size_t nFrom = 0;
    for (const Found& oComment : find(sSerialised)) {
        if (!fWrite(sSerialised.data() + nFrom, oComment.nAt - nFrom)) return false;
        const unsigned char* p = oComment.pStandIn->pText->content;
        const size_t nLength = oComment.pStandIn->nLength;
        for (size_t i = 0; i < nLength;) {
            size_t nEnd = i + kSlice < nLength ? i + kSlice : nLength;
            // UTF-8 output copies bytes one by one: any place will do there.
            while (m_eEscaping == TextEscaping::eAsciiReferences && nEnd < nLength && nEnd > i + 1 &&
                   (p[nEnd] & 0xC0) == 0x80) {
                --nEnd;
            }
            const char* pEnd = writeEscapedText(p + i, nEnd - i, m_eEscaping, oBuffer.data());
            if (!fWrite(oBuffer.data(), static_cast<size_t>(pEnd - oBuffer.data()))) return false;
            i = nEnd;
        }
        nFrom = oComment.nAt + oComment.nLength;
    }
    return fWrite(sSerialised.data() + nFrom, sSerialised.size() - nFrom);
}
