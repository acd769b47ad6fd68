#include "xmllog/XMLAllocationFailure.h"

#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

void throwXMLAllocationFailure(const char* pszMethod, const char* pszWhat) {
    VLOG(1) << pszMethod << ": could not create " << pszWhat;
    throw VornException(VornString(pszMethod) + ": unable to allocate " + pszWhat, kXMLAllocationFailure);
}

xmlTypeAutoPtr<xmlNodePtr> newXMLElement(xmlDocPtr oDoc, const xmlChar* pszName, const char* pszMethod,
                                         const char* pszWhat) {
    xmlNodePtr oNode = xmlNewDocNode(oDoc, nullptr, pszName, nullptr);
    if (oNode == nullptr) throwXMLAllocationFailure(pszMethod, pszWhat);
    return xmlTypeAutoPtr<xmlNodePtr>(oNode, xmlFreeNode);
}
