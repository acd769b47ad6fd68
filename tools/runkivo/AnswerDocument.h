#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An answer of the library parsed as XML, without network access, entities or DTDs, and without
// blank text between elements. A text that is not well-formed XML gives an empty document.
class AnswerDocument {
public:
    explicit AnswerDocument(std::string_view sText);
    ~AnswerDocument();
    AnswerDocument(const AnswerDocument&) = delete;
    AnswerDocument& operator=(const AnswerDocument&) = delete;

    // The root element, null for an empty document.
    xmlNode* root() const;
    // The root element's name, "" for an empty document.
    std::string rootName() const;
    // The document indented by two blanks per level, without XML declaration, ending in a line
    // feed; "" for an empty document.
    std::string indented() const;

    // The first child element of pNode named pszName, or null (also for a null pNode).
    static xmlNode* child(const xmlNode* pNode, const char* pszName);
    // Every child element of pNode named pszName, in document order.
    static std::vector<const xmlNode*> children(const xmlNode* pNode, const char* pszName);
    // The attribute's value, or nothing when pNode is null or has no such attribute.
    static std::optional<std::string> attribute(const xmlNode* pNode, const char* pszName);
    // The element's text content, "" for a null pNode.
    static std::string text(const xmlNode* pNode);

private:
    xmlDoc* m_pDoc;
};
