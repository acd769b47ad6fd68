#pragma once

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace xmllogtest {

using kivo_test::LogCapture;
using kivo_test::TempDir;

inline void writeFile(const std::string& sPath, const std::string& sBytes) {
    std::ofstream oOut(sPath, std::ios::binary | std::ios::trunc);
    oOut << sBytes;
    if (!oOut) throw std::runtime_error("cannot write " + sPath);
}

inline std::string readFile(const std::string& sPath) {
    std::ifstream oIn(sPath, std::ios::binary);
    if (!oIn) throw std::runtime_error("cannot read " + sPath);
    return std::string(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& sPath) {
    struct stat oStat {};
    return ::lstat(sPath.c_str(), &oStat) == 0;
}

// The text content of a node, or "" for null.
inline std::string content(xmlNodePtr oNode) {
    if (oNode == nullptr) return std::string();
    xmlChar* p = xmlNodeGetContent(oNode);
    std::string s = p != nullptr ? reinterpret_cast<const char*>(p) : "";
    xmlFree(p);
    return s;
}

// The attribute's value, or "<absent>".
inline std::string attribute(xmlNodePtr oNode, const char* pszName) {
    xmlChar* p = oNode != nullptr ? xmlGetProp(oNode, BAD_CAST pszName) : nullptr;
    if (p == nullptr) return "<absent>";
    std::string s = reinterpret_cast<const char*>(p);
    xmlFree(p);
    return s;
}

// Element children of oNode, in order.
inline std::vector<xmlNodePtr> elementChildren(xmlNodePtr oNode) {
    std::vector<xmlNodePtr> oChildren;
    for (xmlNodePtr p = oNode != nullptr ? oNode->children : nullptr; p != nullptr; p = p->next) {
        if (p->type == XML_ELEMENT_NODE) oChildren.push_back(p);
    }
    return oChildren;
}

inline std::string name(xmlNodePtr oNode) { return reinterpret_cast<const char*>(oNode->name); }

}  // namespace xmllogtest
