#include "bundle/XPathElements.h"

#include <libxml/xpath.h>

#include <algorithm>
#include <string_view>

#include "xmllog/xmlTypeAutoPtr.h"

namespace {

// The element names of a plain absolute path such as "/a/b/c" (child steps, each a name without
// prefix, predicate or wildcard); false for any other expression.
bool plainSteps(const char* pszXPath, std::vector<std::string_view>& oSteps) {
    const std::string_view sPath(pszXPath);
    if (sPath.size() < 2 || sPath[0] != '/') return false;
    size_t nStart = 1;
    while (nStart <= sPath.size()) {
        const size_t nEnd = std::min(sPath.find('/', nStart), sPath.size());
        const std::string_view sStep = sPath.substr(nStart, nEnd - nStart);
        if (sStep.empty()) return false;
        for (size_t i = 0; i < sStep.size(); ++i) {
            const char c = sStep[i];
            const bool bLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            const bool bOther = (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!bLetter && (i == 0 || !bOther)) return false;
        }
        oSteps.push_back(sStep);
        nStart = nEnd + 1;
    }
    return true;
}

// The children of pParent that the steps from nStep on select, appended in document order.
void collect(xmlNodePtr pFirstChild, const std::vector<std::string_view>& oSteps, size_t nStep,
             std::vector<xmlNodePtr>& oElements) {
    for (xmlNodePtr p = pFirstChild; p != nullptr; p = p->next) {
        // An unprefixed name test selects elements in no namespace only.
        if (p->type != XML_ELEMENT_NODE || p->ns != nullptr || p->name == nullptr ||
            oSteps[nStep] != reinterpret_cast<const char*>(p->name)) {
            continue;
        }
        if (nStep + 1 == oSteps.size()) {
            oElements.push_back(p);
        } else {
            collect(p->children, oSteps, nStep + 1, oElements);
        }
    }
}

}  // namespace

std::vector<xmlNodePtr> selectElements(xmlDocPtr oDoc, const char* pszXPath) {
    std::vector<xmlNodePtr> oElements;
    if (oDoc == nullptr) return oElements;
    // A plain path is walked, which is what XPath selects for it, without building and sorting
    // XPath's node set.
    std::vector<std::string_view> oSteps;
    if (plainSteps(pszXPath, oSteps)) {
        collect(oDoc->children, oSteps, 0, oElements);
        return oElements;
    }
    xmlTypeAutoPtr<xmlXPathContextPtr> oContext(xmlXPathNewContext(oDoc), xmlXPathFreeContext);
    xmlTypeAutoPtr<xmlXPathObjectPtr> oResult(xmlXPathEvalExpression(BAD_CAST pszXPath, oContext),
                                              xmlXPathFreeObject);
    const xmlNodeSetPtr pNodes = oResult->nodesetval;
    if (pNodes == nullptr) return oElements;
    for (int i = 0; i < pNodes->nodeNr; ++i) {
        if (pNodes->nodeTab[i] != nullptr && pNodes->nodeTab[i]->type == XML_ELEMENT_NODE) {
            oElements.push_back(pNodes->nodeTab[i]);
        }
    }
    return oElements;
}
