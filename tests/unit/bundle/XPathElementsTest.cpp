#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

#include "bundle/XPathElements.h"

namespace {

// What libxml2's XPath selects: the element nodes, in its order.
std::vector<xmlNodePtr> evaluated(xmlDocPtr pDoc, const char* pszXPath) {
    std::vector<xmlNodePtr> oNodes;
    xmlXPathContextPtr pContext = xmlXPathNewContext(pDoc);
    xmlXPathObjectPtr pResult = xmlXPathEvalExpression(BAD_CAST pszXPath, pContext);
    if (pResult != nullptr && pResult->nodesetval != nullptr) {
        for (int i = 0; i < pResult->nodesetval->nodeNr; ++i) {
            if (pResult->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE) {
                oNodes.push_back(pResult->nodesetval->nodeTab[i]);
            }
        }
    }
    xmlXPathFreeObject(pResult);
    xmlXPathFreeContext(pContext);
    return oNodes;
}

// Plain paths are walked instead of evaluated: they select what XPath selects, in the same order,
// with namespaces, comments, repeated parents, nesting and other names around.
TEST(XPathElementsTest, SelectsWhatXPathSelects) {
    const char* const aDocuments[] = {
        "<SoftwareBundle><Contents><Package n='1'/><!-- c --><Package n='2'/></Contents>"
        "<Contents><Other/><Package n='3'><Package n='inner'/></Package></Contents></SoftwareBundle>",
        "<SoftwareBundle xmlns='urn:x'><Contents><Package/></Contents></SoftwareBundle>",
        "<SoftwareBundle xmlns:p='urn:p'><Contents><p:Package/><Package/></Contents>"
        "<p:Contents><Package/></p:Contents></SoftwareBundle>",
        "<?pi x?><!DOCTYPE SoftwareBundle><SoftwareBundle><Contents>text<Package/></Contents></SoftwareBundle>",
        "<Other><Contents><Package/></Contents></Other>",
        "<BundleLog><Package a='1'/><BundleSettings/><Package a='2'/></BundleLog>",
    };
    const char* const aPaths[] = {"/SoftwareBundle/Contents/Package",
                                  "/SoftwareBundle/Contents",
                                  "/SoftwareBundle",
                                  "/BundleLog/Package",
                                  "/SoftwareBundle/Contents/Package[1]",
                                  "//Package",
                                  "/SoftwareBundle/*/Package"};
    for (const char* pszDocument : aDocuments) {
        xmlDocPtr pDoc = xmlReadMemory(pszDocument, static_cast<int>(std::string(pszDocument).size()),
                                       nullptr, nullptr, XML_PARSE_NONET);
        ASSERT_NE(nullptr, pDoc) << pszDocument;
        for (const char* pszPath : aPaths) {
            EXPECT_EQ(evaluated(pDoc, pszPath), selectElements(pDoc, pszPath))
                << pszDocument << " " << pszPath;
        }
        xmlFreeDoc(pDoc);
    }
}

}  // namespace
