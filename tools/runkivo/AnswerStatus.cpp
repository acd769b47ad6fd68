#include "AnswerStatus.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>

#include "UpdateLogView.h"

namespace {

// What the parser has seen so far.
struct Reading {
    int nDepth = 0;
    std::string sRoot;
    bool bStatusSeen = false;
    std::optional<std::string> sResult;
    bool bDoctype = false;
    // The reading stopped once it had what it needs; whether the text was well-formed up to there.
    bool bStopped = false;
    bool bWellFormedSoFar = false;
    AnswerStatus::Settles pfSettles = nullptr;
};

bool named(const xmlChar* pszName, const char* pszWanted) {
    return std::strcmp(reinterpret_cast<const char*>(pszName), pszWanted) == 0;
}

void startElement(void* pContext, const xmlChar* pszLocalName, const xmlChar*, const xmlChar*, int,
                  const xmlChar**, int nAttributes, int, const xmlChar** aAttributes) {
    auto* pParser = static_cast<xmlParserCtxtPtr>(pContext);
    Reading& oReading = *static_cast<Reading*>(pParser->_private);
    ++oReading.nDepth;
    if (oReading.nDepth == 1) {
        oReading.sRoot = reinterpret_cast<const char*>(pszLocalName);
        return;
    }
    // Only the first SMStatus child of the root counts, and in it the first attribute named
    // result, whatever its namespace.
    if (oReading.nDepth != 2 || oReading.bStatusSeen || !named(pszLocalName, "SMStatus")) return;
    oReading.bStatusSeen = true;
    for (int i = 0; i < nAttributes; ++i) {
        const xmlChar** aAttribute = aAttributes + 5 * i;
        if (!named(aAttribute[0], "result")) continue;
        oReading.sResult = std::string(reinterpret_cast<const char*>(aAttribute[3]),
                                       static_cast<size_t>(aAttribute[4] - aAttribute[3]));
        break;
    }
    // A status that settles the answer ends the reading: the package entries that follow may be
    // large and change nothing the caller needs.
    if (oReading.sRoot == "BundleLog" && !oReading.bDoctype && oReading.pfSettles != nullptr &&
        oReading.pfSettles(UpdateLogView::number(oReading.sResult))) {
        oReading.bWellFormedSoFar = pParser->wellFormed != 0;
        oReading.bStopped = true;
        xmlStopParser(pParser);
    }
}

void endElement(void* pContext, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* pParser = static_cast<xmlParserCtxtPtr>(pContext);
    --static_cast<Reading*>(pParser->_private)->nDepth;
}

void ignoreError(void*, xmlErrorPtr) {}

// Entities a DTD declares are not read here: such answers are left to the document reading.
void doctype(void* pContext, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<Reading*>(static_cast<xmlParserCtxtPtr>(pContext)->_private)->bDoctype = true;
}

}  // namespace

AnswerStatus::AnswerStatus(std::string_view sText, Settles pfSettles) {
    if (sText.size() > INT_MAX) return;
    xmlParserCtxtPtr pParser = xmlCreateMemoryParserCtxt(sText.data(), static_cast<int>(sText.size()));
    if (pParser == nullptr) return;
    xmlSAXHandler oHandler;
    std::memset(&oHandler, 0, sizeof oHandler);
    oHandler.initialized = XML_SAX2_MAGIC;
    oHandler.startElementNs = startElement;
    oHandler.endElementNs = endElement;
    oHandler.serror = ignoreError;
    oHandler.internalSubset = doctype;
    xmlSAXHandlerPtr pOwnHandler = pParser->sax;
    pParser->sax = &oHandler;
    // The callbacks get the parser itself, which carries what they have read.
    pParser->userData = pParser;
    Reading oReading;
    oReading.pfSettles = pfSettles;
    pParser->_private = &oReading;
    xmlCtxtUseOptions(pParser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // As the answer document is read: UTF-8, whatever a declaration says.
    xmlSwitchEncoding(pParser, XML_CHAR_ENCODING_UTF8);
    xmlParseDocument(pParser);
    m_bWellFormed =
        (oReading.bStopped ? oReading.bWellFormedSoFar : pParser->wellFormed != 0) && !oReading.bDoctype;
    pParser->sax = pOwnHandler;
    xmlFreeParserCtxt(pParser);
    if (!m_bWellFormed || oReading.sRoot != "BundleLog") return;
    m_bUpdateLog = true;
    m_nStatus = UpdateLogView::number(oReading.sResult);
}
