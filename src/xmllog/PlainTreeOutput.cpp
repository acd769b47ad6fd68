#include "xmllog/PlainTreeOutput.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <cstring>

#include "sys/Utf8.h"
#include "xmllog/LongTextOutput.h"
#include "xmllog/XMLText.h"

namespace {

// What libxml2 writes for the attribute value and text bytes this code writes itself. Any other
// byte below 0x20 is left to libxml2.
bool plainControl(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Appends the UTF-8 character at p (nLeft bytes left) as an attribute value holds it: a hexadecimal
// character reference, as libxml2 writes one in a document without encoding. False for bytes that
// are no valid UTF-8 or a character XML does not allow.
bool appendCharacterReference(const unsigned char* p, size_t nLeft, size_t& nUsed, std::string& sText) {
    const sys::Utf8Char oChar = sys::decodeUtf8Char(p, nLeft);
    if (!oChar.bValid || oChar.nCode == 0xFFFE || oChar.nCode == 0xFFFF) return false;
    char aReference[16];
    const int nLength =
        std::snprintf(aReference, sizeof aReference, "&#x%X;", static_cast<unsigned>(oChar.nCode));
    sText.append(aReference, static_cast<size_t>(nLength));
    nUsed = oChar.nLength;
    return true;
}

bool appendAttributeText(const xmlChar* pszValue, std::string& sText) {
    const auto* p = reinterpret_cast<const unsigned char*>(pszValue);
    const size_t n = std::strlen(reinterpret_cast<const char*>(pszValue));
    size_t nRun = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        const char* pszEscape = nullptr;
        switch (c) {
            case '\n':
                pszEscape = "&#10;";
                break;
            case '\r':
                pszEscape = "&#13;";
                break;
            case '\t':
                pszEscape = "&#9;";
                break;
            case '"':
                pszEscape = "&quot;";
                break;
            case '<':
                pszEscape = "&lt;";
                break;
            case '>':
                pszEscape = "&gt;";
                break;
            case '&':
                pszEscape = "&amp;";
                break;
            default:
                break;
        }
        if (pszEscape == nullptr && c >= 0x20 && c < 0x7F) {
            ++i;
            continue;
        }
        sText.append(reinterpret_cast<const char*>(p + nRun), i - nRun);
        if (pszEscape != nullptr) {
            sText.append(pszEscape);
            ++i;
        } else {
            size_t nUsed = 0;
            if (c < 0x80 || !appendCharacterReference(p + i, n - i, nUsed, sText)) return false;
            i += nUsed;
        }
        nRun = i;
    }
    sText.append(reinterpret_cast<const char*>(p + nRun), n - nRun);
    return true;
}

bool appendText(const xmlChar* pszText, std::string& sText) {
    const auto* p = reinterpret_cast<const unsigned char*>(pszText);
    const size_t n = std::strlen(reinterpret_cast<const char*>(pszText));
    if (n >= LongTextStandIns::kLongText) return false;
    size_t nRun = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const sys::Utf8Char oChar = sys::decodeUtf8Char(p + i, n - i);
            if (!oChar.bValid || oChar.nCode == 0xFFFE || oChar.nCode == 0xFFFF) return false;
            i += oChar.nLength;
            continue;
        }
        const char* pszEscape = c == '<'    ? "&lt;"
                                : c == '>'  ? "&gt;"
                                : c == '&'  ? "&amp;"
                                : c == '\r' ? "&#13;"
                                            : nullptr;
        if (pszEscape == nullptr) {
            if ((c < 0x20 && !plainControl(c)) || c == 0x7F) return false;
            ++i;
            continue;
        }
        sText.append(reinterpret_cast<const char*>(p + nRun), i - nRun);
        sText.append(pszEscape);
        nRun = ++i;
    }
    sText.append(reinterpret_cast<const char*>(p + nRun), n - nRun);
    return true;
}

// A text node libxml2 escapes when it writes it (not one of its "textnoenc" nodes, written raw).
bool escapedTextNode(xmlNodePtr pText) {
    return pText->name != nullptr && std::strcmp(reinterpret_cast<const char*>(pText->name), "text") == 0;
}

bool appendAttributes(xmlNodePtr pElement, std::string& sText) {
    for (xmlAttrPtr pAttribute = pElement->properties; pAttribute != nullptr; pAttribute = pAttribute->next) {
        if (pAttribute->type != XML_ATTRIBUTE_NODE || pAttribute->ns != nullptr ||
            pAttribute->name == nullptr)
            return false;
        sText += ' ';
        sText.append(reinterpret_cast<const char*>(pAttribute->name));
        sText.append("=\"");
        for (xmlNodePtr pText = pAttribute->children; pText != nullptr; pText = pText->next) {
            if (pText->type != XML_TEXT_NODE || !escapedTextNode(pText)) return false;
            if (pText->content != nullptr && !appendAttributeText(pText->content, sText)) return false;
        }
        sText += '"';
    }
    return true;
}

bool appendElement(xmlNodePtr pElement, std::string& sText) {
    if (pElement->ns != nullptr || pElement->nsDef != nullptr || pElement->name == nullptr) return false;
    sText += '<';
    sText.append(reinterpret_cast<const char*>(pElement->name));
    if (!appendAttributes(pElement, sText)) return false;
    if (pElement->children == nullptr) {
        sText.append("/>");
        return true;
    }
    sText += '>';
    for (xmlNodePtr pChild = pElement->children; pChild != nullptr; pChild = pChild->next) {
        if (pChild->type == XML_ELEMENT_NODE) {
            if (!appendElement(pChild, sText)) return false;
        } else if (pChild->type == XML_TEXT_NODE && escapedTextNode(pChild)) {
            if (pChild->content != nullptr && !appendText(pChild->content, sText)) return false;
        } else {
            return false;
        }
    }
    sText.append("</");
    sText.append(reinterpret_cast<const char*>(pElement->name));
    sText += '>';
    return true;
}

bool written(xmlDocPtr pDoc, xmlNodePtr pElement, std::string& sText) {
    if (pDoc == nullptr || pDoc->type != XML_DOCUMENT_NODE || pDoc->encoding != nullptr ||
        pElement == nullptr || pElement->type != XML_ELEMENT_NODE) {
        return false;
    }
    const size_t nStart = sText.size();
    if (appendElement(pElement, sText)) return true;
    sText.resize(nStart);
    return false;
}

// A sample of every case this code writes: names, empty and nested elements, empty values, every
// escaped character in values and texts, characters of two, three and four bytes.
const char kSample[] =
    "<?xml version=\"1.0\"?>\n"
    "<Log a=\"plain\" b=\"\" c=\"&lt;&gt;&amp;&quot;'&#9;&#10;&#13;\" d=\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\x7E\">"
    "<E/><E x=\"1\"><Inner>t&lt;&gt;&amp;\"'\t\n&#13;\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 ~</Inner></E>"
    "text<Empty></Empty><P q=\"&#x10FFFF;&#xFFFD;\">&#x10FFFF;</P></Log>";

bool libxml2WritesAsThisCode() {
    const xmlDocPtr pDoc = xmlReadMemory(kSample, sizeof kSample - 1, nullptr, nullptr, XML_PARSE_NONET);
    if (pDoc == nullptr) return false;
    std::string sLibxml2;
    std::string sHere;
    xmlOutputBufferPtr pOutput = newStringOutput(sLibxml2);
    bool bSame = false;
    if (pOutput != nullptr) {
        xmlNodeDumpOutput(pOutput, pDoc, xmlDocGetRootElement(pDoc), 0, 0, nullptr);
        const bool bFailed = pOutput->error != 0;
        bSame = xmlOutputBufferClose(pOutput) >= 0 && !bFailed &&
                written(pDoc, xmlDocGetRootElement(pDoc), sHere) && sHere == sLibxml2;
    }
    xmlFreeDoc(pDoc);
    return bSame;
}

}  // namespace

bool appendPlainTree(xmlDocPtr pDoc, xmlNodePtr pElement, std::string& sText) {
    static const bool bUsable = libxml2WritesAsThisCode();
    return bUsable && written(pDoc, pElement, sText);
}
