#pragma once

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vornsupt/VornLogging.h"

namespace xmllogtest {

// A fresh private directory under the build tree, removed with everything below it when the
// object goes.
class TempDir {
public:
    TempDir() {
        const std::string sBase = std::string(KIVO_BINARY_DIR) + "/test-tmp";
        std::filesystem::create_directories(sBase);
        std::string sTemplate = sBase + "/xmllog-XXXXXX";
        if (::mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_sPath = std::filesystem::canonical(sTemplate).string();
    }
    ~TempDir() {
        std::error_code oIgnored;
        std::filesystem::remove_all(m_sPath, oIgnored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_sPath; }
    std::string file(const std::string& sName) const { return m_sPath + "/" + sName; }

    // The names in the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> oNames;
        for (const auto& oEntry : std::filesystem::directory_iterator(m_sPath)) {
            oNames.push_back(oEntry.path().filename().string());
        }
        std::sort(oNames.begin(), oNames.end());
        return oNames;
    }

private:
    std::string m_sPath;
};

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

// Installs a logger at level 9 that keeps every record, and restores the previous one when it goes.
class LogCapture {
public:
    LogCapture() : m_oLogger("", VornSupport::VornLogging::cCustom, VornSupport::VornLogging::cDebug) {
        m_oLogger.setCustomSink([this](int nLevel, const std::string& sRecord) {
            std::lock_guard<std::mutex> oLock(m_oMutex);
            m_oRecords.emplace_back(nLevel, sRecord);
        });
        m_pPrevious = VornSupport::VornLogging::setInstance(&m_oLogger);
    }
    ~LogCapture() { VornSupport::VornLogging::setInstance(m_pPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // True when a record of this level contains sText.
    bool contains(int nLevel, const std::string& sText) const {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        for (const auto& oRecord : m_oRecords) {
            if (oRecord.first == nLevel && oRecord.second.find(sText) != std::string::npos) return true;
        }
        return false;
    }

private:
    VornSupport::VornLogging m_oLogger;
    VornSupport::VornLogging* m_pPrevious = nullptr;
    mutable std::mutex m_oMutex;
    std::vector<std::pair<int, std::string>> m_oRecords;
};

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
