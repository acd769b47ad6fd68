#pragma once

#include <libxml/tree.h>

#include "xmllog/xmlTypeAutoPtr.h"

// Reports that libxml2 could not allocate what sWhat names ("SMStatus node"): logs
// "<pszMethod>: could not create <pszWhat>" at level 1 and throws VornException
// "<pszMethod>: unable to allocate <pszWhat>" with code 272.
[[noreturn]] void throwXMLAllocationFailure(const char* pszMethod, const char* pszWhat);

// A new element pszName for oDoc, not yet linked; freed by the holder unless released. A failed
// allocation is reported as above, with pszMethod and pszWhat.
xmlTypeAutoPtr<xmlNodePtr> newXMLElement(xmlDocPtr oDoc, const xmlChar* pszName, const char* pszMethod,
                                         const char* pszWhat);
