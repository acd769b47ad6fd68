#include "xmllog/BAAnyXMLDoc.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sys/ScopedFd.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/XMLAllocationFailure.h"
#include "xmllog/XMLSaveCache.h"
#include "xmllog/XMLText.h"
#include "xmllog/xmlTypeAutoPtr.h"

using namespace VornSupport;

namespace {

const xmlChar* toXmlChar(const VornString& sText) { return reinterpret_cast<const xmlChar*>(sText.c_str()); }

// libxml2 must be initialised once before several threads use it.
void initialiseLibxml2() {
    static const bool bInitialised = [] {
        xmlInitParser();
        return true;
    }();
    static_cast<void>(bInitialised);
}

// XPath errors are the caller's concern (they see a null result); libxml2 must not print them.
void ignoreXPathError(void*, xmlErrorPtr) {}

// Parses sFileName without network access, DTD loading or entity substitution; null when the file
// is missing, not a regular file or not well-formed. libxml2 prints nothing.
xmlDocPtr parseFile(const VornString& sFileName) {
    const sys::ScopedFd oFile = sys::ScopedFd::open(sFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!oFile.valid()) {
        const int nErrno = errno;
        VLOG(4) << "BAAnyXMLDoc::load: could not open |" << sFileName << "|, errno = " << nErrno;
        return nullptr;
    }
    struct stat oStat {};
    if (::fstat(oFile.get(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        VLOG(2) << "BAAnyXMLDoc::load: not a regular file: |" << sFileName << "|";
        return nullptr;
    }
    // Blocking reads from here on.
    ::fcntl(oFile.get(), F_SETFL, ::fcntl(oFile.get(), F_GETFL) & ~O_NONBLOCK);
    xmlParserCtxtPtr pRawContext = xmlNewParserCtxt();
    if (pRawContext == nullptr) {
        VLOG(1) << "BAAnyXMLDoc::load: could not create a parser for |" << sFileName << "|";
        return nullptr;
    }
    xmlTypeAutoPtr<xmlParserCtxtPtr> pContext(pRawContext, xmlFreeParserCtxt);
    xmlDocPtr oDoc = xmlCtxtReadFd(pContext, oFile.get(), sFileName.c_str(), nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (oDoc == nullptr) {
        const xmlError* pError = xmlCtxtGetLastError(pContext);
        VLOG(2) << "BAAnyXMLDoc::load: |" << sFileName << "| does not parse: "
                << (pError != nullptr && pError->message != nullptr ? pError->message : "unknown error");
    }
    return oDoc;
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The names of an expression of the form /Name/Name/..., or nothing for any other expression.
std::vector<std::string> childPathSteps(const VornString& xpath) {
    std::vector<std::string> oSteps;
    size_t i = 0;
    while (i < xpath.size()) {
        if (xpath[i] != '/' || i + 1 >= xpath.size() || !isNameStart(xpath[i + 1])) return {};
        const size_t nStart = ++i;
        while (i < xpath.size() && isNameChar(xpath[i])) ++i;
        oSteps.push_back(xpath.substr(nStart, i - nStart));
    }
    return oSteps;
}

// The first element, in document order, at the end of the child steps below pParent: what XPath
// selects for the same path. A name without prefix matches only elements outside any namespace.
xmlNodePtr firstChildOnPath(xmlNodePtr pParent, const std::vector<std::string>& oSteps, size_t nStep) {
    const xmlChar* const pszName = BAD_CAST oSteps[nStep].c_str();
    for (xmlNodePtr p = pParent->children; p != nullptr; p = p->next) {
        if (p->type != XML_ELEMENT_NODE || p->ns != nullptr || !xmlStrEqual(p->name, pszName)) continue;
        if (nStep + 1 == oSteps.size()) return p;
        const xmlNodePtr pFound = firstChildOnPath(p, oSteps, nStep + 1);
        if (pFound != nullptr) return pFound;
    }
    return nullptr;
}

}  // namespace

BAAnyXMLDoc::BAAnyXMLDoc() : m_oDoc(nullptr), m_bLoaded(false) {
    KIVO_ENTER_METHOD();
    initialiseLibxml2();
}

BAAnyXMLDoc::BAAnyXMLDoc(const VornString& sFileName, bool bLoad) : m_oDoc(nullptr), m_bLoaded(false) {
    KIVO_ENTER_METHOD();
    initialiseLibxml2();
    getAbsolutePath(sFileName, m_sXMLFile, false);
    if (bLoad) {
        m_oDoc = parseFile(m_sXMLFile);
    }
}

BAAnyXMLDoc::~BAAnyXMLDoc() {
    KIVO_ENTER_METHOD();
    setDocument(nullptr);
}

void BAAnyXMLDoc::setFileName(const VornString& sFileName) {
    KIVO_ENTER_METHOD();
    VornString sAbsolute;
    getAbsolutePath(sFileName, sAbsolute, false);
    m_sXMLFile = sAbsolute;
}

int BAAnyXMLDoc::load() {
    KIVO_ENTER_METHOD();
    setDocument(nullptr);
    if (!m_sXMLFile.empty()) {
        setDocument(parseFile(m_sXMLFile));
    }
    m_bLoaded = true;
    return 0;
}

void BAAnyXMLDoc::takeDocument(BAAnyXMLDoc& oSource) {
    KIVO_ENTER_METHOD();
    if (&oSource == this) return;
    oSource.m_pSaveCache.reset();
    setDocument(oSource.m_oDoc);
    oSource.m_oDoc = nullptr;
    m_sXMLFile = oSource.m_sXMLFile;
    m_bLoaded = true;
}

bool BAAnyXMLDoc::saveDocumentAs(const VornString& sFileName) {
    if (m_oDoc != nullptr && (m_pSaveCache == nullptr || m_pSaveCache->document() != m_oDoc)) {
        m_pSaveCache = std::make_unique<XMLSaveCache>(m_oDoc);
    }
    return m_oDoc != nullptr ? m_pSaveCache->save(sFileName) : saveXMLDocAtomically(m_oDoc, sFileName);
}

int BAAnyXMLDoc::save() {
    KIVO_ENTER_METHOD();
    const bool bSaved = saveDocumentAs(m_sXMLFile);
    if (!bSaved) {
        VLOG(1) << "Error:Could not save XML log file!";
        return -1;
    }
    return 0;
}

void BAAnyXMLDoc::setDocument(xmlDocPtr oDoc) {
    if (m_oDoc != oDoc) m_pSaveCache.reset();
    if (m_oDoc != nullptr && m_oDoc != oDoc) {
        xmlFreeDoc(m_oDoc);
    }
    m_oDoc = oDoc;
}

xmlNodePtr BAAnyXMLDoc::findFirstNode(const VornString& xpath) const { return findFirstNode(m_oDoc, xpath); }

xmlNodePtr BAAnyXMLDoc::findFirstNode(xmlDocPtr oDoc, const VornString& xpath) {
    if (oDoc == nullptr) {
        return nullptr;
    }
    // Plain paths of child steps (all that the logs' own elements need) are walked directly: an
    // XPath evaluation would collect every matching child, for example every Package of a log.
    const std::vector<std::string> oSteps = childPathSteps(xpath);
    if (!oSteps.empty()) {
        return firstChildOnPath(reinterpret_cast<xmlNodePtr>(oDoc), oSteps, 0);
    }
    xmlTypeAutoPtr<xmlXPathContextPtr> pContext(xmlXPathNewContext(oDoc), xmlXPathFreeContext);
    pContext->error = ignoreXPathError;
    xmlTypeAutoPtr<xmlXPathObjectPtr> pResult(xmlXPathEvalExpression(toXmlChar(xpath), pContext),
                                              xmlXPathFreeObject);
    // An evaluation that failed half-way (libxml2 out of memory) may still return a partial result.
    if (pContext->lastError.code != XML_ERR_OK) {
        throw std::exception();
    }
    const xmlNodeSetPtr pNodes = pResult->nodesetval;
    if (pNodes == nullptr || pNodes->nodeTab == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < pNodes->nodeNr; ++i) {
        if (pNodes->nodeTab[i] != nullptr && pNodes->nodeTab[i]->type == XML_ELEMENT_NODE) {
            return pNodes->nodeTab[i];
        }
    }
    return nullptr;
}

xmlNodePtr BAAnyXMLDoc::getFirstNode(const VornString& xpath) const {
    KIVO_ENTER_METHOD();
    xmlNodePtr oNode = findFirstNode(xpath);
    if (oNode == nullptr) {
        VLOG(9) << "BAAnyXMLDoc::getFirstNode: Node does not exist";
        throw VornException("BAAnyXMLDoc::getFirstNode: Node does not exist", 0);
    }
    VLOG(9) << "BAAnyXMLDoc::getFirstNode: found a matching node";
    return oNode;
}

VornString BAAnyXMLDoc::getStringAttribute(xmlNodePtr node, const VornString& name) {
    KIVO_ENTER_METHOD();
    // The common value, one text node, is read in place; anything else as libxml2 joins it.
    // As xmlGetProp: an attribute without a namespace.
    const xmlAttrPtr pAttribute = node != nullptr ? xmlHasNsProp(node, toXmlChar(name), nullptr) : nullptr;
    const xmlNodePtr pText =
        pAttribute != nullptr && pAttribute->type == XML_ATTRIBUTE_NODE ? pAttribute->children : nullptr;
    if (pText != nullptr && pText->next == nullptr && pText->type == XML_TEXT_NODE &&
        pText->content != nullptr) {
        return VornString(reinterpret_cast<const char*>(pText->content));
    }
    xmlChar* pValue = node != nullptr ? xmlGetProp(node, toXmlChar(name)) : nullptr;
    if (pValue == nullptr) {
        VLOG(1) << "BAAnyXMLDoc::getStringAttribute: attribute not found: " << name;
        throw VornException("BAAnyXMLDoc::getStringAttribute: attribute not present: " + name, 0);
    }
    VornString sValue(reinterpret_cast<const char*>(pValue));
    xmlFree(pValue);
    return sValue;
}

bool BAAnyXMLDoc::getBoolAttribute(xmlNodePtr node, const VornString& name) {
    KIVO_ENTER_METHOD();
    return getStringAttribute(node, name) == "true";
}

int BAAnyXMLDoc::getIntAttribute(xmlNodePtr node, const VornString& name) {
    KIVO_ENTER_METHOD();
    const VornString sValue = getStringAttribute(node, name);
    return static_cast<int>(std::strtol(sValue.c_str(), nullptr, 10));
}

void BAAnyXMLDoc::setStringAttribute(xmlNodePtr node, const VornString& name, const VornString& value) {
    KIVO_ENTER_METHOD();
    if (node == nullptr || node->type != XML_ELEMENT_NODE) {
        throw VornException("BAAnyXMLDoc::setStringAttribute: no element to set " + name + " on", 0);
    }
    VornString sValue = value;
    makeValidXMLText(sValue);
    const xmlAttrPtr pAttribute = xmlHasProp(node, toXmlChar(name)) != nullptr
                                      ? xmlSetProp(node, toXmlChar(name), toXmlChar(sValue))
                                      : xmlNewProp(node, toXmlChar(name), toXmlChar(sValue));
    if (pAttribute == nullptr) {
        throwXMLAllocationFailure("BAAnyXMLDoc::setStringAttribute", ("attribute " + name).c_str());
    }
    markXMLChanged(node);
}

void BAAnyXMLDoc::setBoolAttribute(xmlNodePtr node, const VornString& name, bool value) {
    KIVO_ENTER_METHOD();
    setStringAttribute(node, name, value ? "true" : "false");
}

void BAAnyXMLDoc::setIntAttribute(xmlNodePtr node, const VornString& name, int value) {
    KIVO_ENTER_METHOD();
    char szValue[20] = {0};
    std::snprintf(szValue, sizeof szValue, "%d", value);
    setStringAttribute(node, name, szValue);
}

VornString BAAnyXMLDoc::getStringAttribute(const VornString& xpath, const VornString& name) const {
    KIVO_ENTER_METHOD();
    return getStringAttribute(getFirstNode(xpath), name);
}

bool BAAnyXMLDoc::getBoolAttribute(const VornString& xpath, const VornString& name) const {
    KIVO_ENTER_METHOD();
    return getBoolAttribute(getFirstNode(xpath), name);
}

int BAAnyXMLDoc::getIntAttribute(const VornString& xpath, const VornString& name) const {
    KIVO_ENTER_METHOD();
    return getIntAttribute(getFirstNode(xpath), name);
}

void BAAnyXMLDoc::setStringAttribute(const VornString& xpath, const VornString& name,
                                     const VornString& value) {
    KIVO_ENTER_METHOD();
    setStringAttribute(getFirstNode(xpath), name, value);
}

void BAAnyXMLDoc::setBoolAttribute(const VornString& xpath, const VornString& name, bool value) {
    KIVO_ENTER_METHOD();
    setBoolAttribute(getFirstNode(xpath), name, value);
}

void BAAnyXMLDoc::setIntAttribute(const VornString& xpath, const VornString& name, int value) {
    KIVO_ENTER_METHOD();
    setIntAttribute(getFirstNode(xpath), name, value);
}
