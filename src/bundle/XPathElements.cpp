#include "bundle/XPathElements.h"

#include <libxml/xpath.h>

#include "xmllog/xmlTypeAutoPtr.h"

std::vector<xmlNodePtr> selectElements(xmlDocPtr oDoc, const char* pszXPath) {
    std::vector<xmlNodePtr> oElements;
    if (oDoc == nullptr) return oElements;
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
