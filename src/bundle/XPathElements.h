#pragma once

#include <libxml/tree.h>

#include <vector>

// The element nodes that the absolute expression pszXPath selects in oDoc, in document order;
// nodes of other kinds are left out. No document selects nothing. The nodes belong to the
// document and stay valid while it is unchanged. Throws std::exception when libxml2 cannot make
// an XPath context or the expression does not evaluate.
std::vector<xmlNodePtr> selectElements(xmlDocPtr oDoc, const char* pszXPath);
