#include "AnswerDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

bool isElement(const xmlNode* pNode, const char* pszName) {
    return pNode->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(pNode->name), pszName) == 0;
}

}  // namespace

AnswerDocument::AnswerDocument(std::string_view sText)
    : m_pDoc(sText.size() > INT_MAX ? nullptr
                                    : xmlReadMemory(sText.data(), static_cast<int>(sText.size()), nullptr,
                                                    "UTF-8", kParseOptions)) {}

AnswerDocument::~AnswerDocument() {
    if (m_pDoc != nullptr) xmlFreeDoc(m_pDoc);
}

xmlNode* AnswerDocument::root() const { return m_pDoc == nullptr ? nullptr : xmlDocGetRootElement(m_pDoc); }

std::string AnswerDocument::rootName() const {
    const xmlNode* pRoot = root();
    return pRoot == nullptr ? std::string() : reinterpret_cast<const char*>(pRoot->name);
}

std::string AnswerDocument::indented() const {
    if (root() == nullptr) return std::string();
    const std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> pBuffer(xmlBufferCreate(), xmlBufferFree);
    if (!pBuffer) return std::string();
    xmlSaveCtxt* pSave = xmlSaveToBuffer(pBuffer.get(), "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL);
    if (pSave == nullptr) return std::string();
    const long nWritten = xmlSaveDoc(pSave, m_pDoc);
    if (xmlSaveClose(pSave) < 0 || nWritten < 0) return std::string();
    std::string sText(reinterpret_cast<const char*>(xmlBufferContent(pBuffer.get())),
                      static_cast<size_t>(xmlBufferLength(pBuffer.get())));
    if (sText.empty() || sText.back() != '\n') sText += '\n';
    return sText;
}

xmlNode* AnswerDocument::child(const xmlNode* pNode, const char* pszName) {
    if (pNode == nullptr) return nullptr;
    for (xmlNode* pChild = pNode->children; pChild != nullptr; pChild = pChild->next) {
        if (isElement(pChild, pszName)) return pChild;
    }
    return nullptr;
}

std::vector<const xmlNode*> AnswerDocument::children(const xmlNode* pNode, const char* pszName) {
    std::vector<const xmlNode*> oChildren;
    if (pNode == nullptr) return oChildren;
    for (const xmlNode* pChild = pNode->children; pChild != nullptr; pChild = pChild->next) {
        if (isElement(pChild, pszName)) oChildren.push_back(pChild);
    }
    return oChildren;
}

std::optional<std::string> AnswerDocument::attribute(const xmlNode* pNode, const char* pszName) {
    if (pNode == nullptr) return std::nullopt;
    const std::unique_ptr<xmlChar, void (*)(void*)> pValue(
        xmlGetProp(pNode, reinterpret_cast<const xmlChar*>(pszName)), xmlFree);
    if (!pValue) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(pValue.get()));
}

std::string AnswerDocument::text(const xmlNode* pNode) {
    if (pNode == nullptr) return std::string();
    const std::unique_ptr<xmlChar, void (*)(void*)> pText(xmlNodeGetContent(pNode), xmlFree);
    return pText ? std::string(reinterpret_cast<const char*>(pText.get())) : std::string();
}
