#include "xmllog/XMLSaveCache.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAXMLDocNames.h"

using namespace VornSupport;

namespace {

const uint32_t kEntryMagic = 0x6b5a7643;
// Small pieces are gathered into writes of about this size.
const size_t kWriteSize = 64 * 1024;

int appendToString(void* pContext, const char* pBuffer, int nLength) {
    static_cast<std::string*>(pContext)->append(pBuffer, static_cast<size_t>(nLength));
    return nLength;
}

// The element of the root that pNode is or lies below, or null.
xmlNodePtr rootChildOf(xmlNodePtr pNode) {
    xmlNodePtr p = pNode;
    while (p != nullptr && p->parent != nullptr && p->parent->parent != nullptr &&
           p->parent->parent->type != XML_DOCUMENT_NODE) {
        p = p->parent;
    }
    if (p == nullptr || p->parent == nullptr || p->parent->parent == nullptr) return nullptr;
    return p->type == XML_ELEMENT_NODE ? p : nullptr;
}

bool isPackage(xmlNodePtr pNode) {
    return pNode->type == XML_ELEMENT_NODE && xmlStrEqual(pNode->name, UPDATE_LOG_PACKAGE);
}

// Serialises pDoc as if pRoot held only oList, then gives the root its children back and
// detaches every marker. False when the document could not be written.
bool serialiseHolding(xmlDocPtr pDoc, xmlNodePtr pRoot, const std::vector<xmlNodePtr>& oList,
                      const std::vector<xmlNodePtr>& oMarkers, std::string& sText) {
    struct Links {
        xmlNodePtr pNode;
        xmlNodePtr pPrevious;
        xmlNodePtr pNext;
    };
    std::vector<Links> oChildren;
    for (xmlNodePtr p = pRoot->children; p != nullptr; p = p->next)
        oChildren.push_back({p, p->prev, p->next});
    const xmlNodePtr pFirst = pRoot->children;
    const xmlNodePtr pLast = pRoot->last;
    for (size_t i = 0; i < oList.size(); ++i) {
        oList[i]->parent = pRoot;
        oList[i]->prev = i > 0 ? oList[i - 1] : nullptr;
        oList[i]->next = i + 1 < oList.size() ? oList[i + 1] : nullptr;
    }
    pRoot->children = oList.front();
    pRoot->last = oList.back();
    xmlOutputBufferPtr pOutput = xmlOutputBufferCreateIO(appendToString, nullptr, &sText, nullptr);
    const int nWritten = pOutput != nullptr ? xmlSaveFormatFileTo(pOutput, pDoc, nullptr, 0) : -1;
    pRoot->children = pFirst;
    pRoot->last = pLast;
    for (const Links& oChild : oChildren) {
        oChild.pNode->prev = oChild.pPrevious;
        oChild.pNode->next = oChild.pNext;
    }
    for (const xmlNodePtr pMarker : oMarkers) {
        pMarker->parent = nullptr;
        pMarker->prev = nullptr;
        pMarker->next = nullptr;
    }
    return nWritten >= 0;
}

// The text between the occurrences of sMark, and before the first and after the last.
std::vector<std::string> splitAt(const std::string& sText, const std::string& sMark) {
    std::vector<std::string> oParts;
    size_t nStart = 0;
    for (size_t nFound = sText.find(sMark); nFound != std::string::npos; nFound = sText.find(sMark, nStart)) {
        oParts.push_back(sText.substr(nStart, nFound - nStart));
        nStart = nFound + sMark.size();
    }
    oParts.push_back(sText.substr(nStart));
    return oParts;
}

}  // namespace

struct XMLSaveCache::Entry {
    uint32_t nMagic = kEntryMagic;
    XMLSaveCache* pOwner = nullptr;
    std::string sBytes;
    bool bValid = false;
    uint64_t nGeneration = 0;
};

// One part of the file: the bytes of a kept element (and which version of them), or bytes made for
// this save only.
struct XMLSaveCache::Piece {
    const Entry* pEntry = nullptr;
    uint64_t nGeneration = 0;
    std::string sBytes;

    const std::string& bytes() const { return pEntry != nullptr ? pEntry->sBytes : sBytes; }
    bool operator==(const Piece& oOther) const {
        return pEntry == oOther.pEntry && nGeneration == oOther.nGeneration &&
               (pEntry != nullptr || sBytes == oOther.sBytes);
    }
};

XMLSaveCache::XMLSaveCache(xmlDocPtr oDoc) : m_oDoc(oDoc) {
    // Unique enough that no document holds it by chance: the time and this object's address.
    char szText[96];
    std::snprintf(
        szText, sizeof szText, "kivo-children-%llx-%p",
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()),
        static_cast<const void*>(this));
    m_sPlaceholderText = szText;
}

XMLSaveCache::~XMLSaveCache() {
    const xmlNodePtr pRoot = m_oDoc != nullptr ? xmlDocGetRootElement(m_oDoc) : nullptr;
    for (xmlNodePtr p = pRoot != nullptr ? pRoot->children : nullptr; p != nullptr; p = p->next) {
        const auto* pEntry = static_cast<const Entry*>(p->_private);
        if (pEntry != nullptr && pEntry->nMagic == kEntryMagic && pEntry->pOwner == this)
            p->_private = nullptr;
    }
    for (const xmlNodePtr pMarker : m_oMarkers) xmlFreeNode(pMarker);
}

XMLSaveCache::Entry* XMLSaveCache::entryFor(xmlNodePtr pChild) {
    auto* pEntry = static_cast<Entry*>(pChild->_private);
    if (pEntry != nullptr) return pEntry->nMagic == kEntryMagic && pEntry->pOwner == this ? pEntry : nullptr;
    m_oEntries.push_back(std::make_unique<Entry>());
    pEntry = m_oEntries.back().get();
    pEntry->pOwner = this;
    pChild->_private = pEntry;
    return pEntry;
}

xmlNodePtr XMLSaveCache::marker(size_t nIndex) {
    while (m_oMarkers.size() <= nIndex) {
        const xmlNodePtr pMarker =
            xmlNewDocComment(m_oDoc, reinterpret_cast<const xmlChar*>(m_sPlaceholderText.c_str()));
        if (pMarker == nullptr) return nullptr;
        m_oMarkers.push_back(pMarker);
    }
    return m_oMarkers[nIndex];
}

bool XMLSaveCache::collect(std::vector<Piece>& oPieces) {
    const xmlNodePtr pRoot = xmlDocGetRootElement(m_oDoc);
    // Documents written in another encoding, and a root without children (written as an empty
    // element), are serialised whole.
    if (m_oDoc->type != XML_DOCUMENT_NODE || m_oDoc->encoding != nullptr || pRoot == nullptr ||
        pRoot->children == nullptr) {
        return false;
    }
    // Each child of the root is a kept element whose bytes are still good, or is written again.
    std::vector<Entry*> oChildren;
    std::vector<xmlNodePtr> oWritten;
    for (xmlNodePtr p = pRoot->children; p != nullptr; p = p->next) {
        Entry* pEntry = isPackage(p) ? entryFor(p) : nullptr;
        oChildren.push_back(pEntry);
        if (pEntry == nullptr || !pEntry->bValid) oWritten.push_back(p);
    }
    // One whole serialisation of the document whose root holds only the children written again,
    // each between two markers, gives everything around the children and their bytes.
    std::vector<xmlNodePtr> oList;
    for (size_t i = 0; i <= oWritten.size(); ++i) {
        const xmlNodePtr pMarker = marker(i);
        if (pMarker == nullptr) return false;
        oList.push_back(pMarker);
        if (i < oWritten.size()) oList.push_back(oWritten[i]);
    }
    std::string sText;
    if (!serialiseHolding(m_oDoc, pRoot, oList, m_oMarkers, sText)) return false;
    std::vector<std::string> oParts = splitAt(sText, "<!--" + m_sPlaceholderText + "-->");
    // Markers are only where they were put (they hold text no document holds by chance).
    if (oParts.size() != oWritten.size() + 2) return false;

    oPieces.clear();
    oPieces.emplace_back();
    oPieces.back().sBytes = std::move(oParts.front());
    size_t nPart = 1;
    for (Entry* pEntry : oChildren) {
        oPieces.emplace_back();
        Piece& oPiece = oPieces.back();
        if (pEntry == nullptr) {
            oPiece.sBytes = std::move(oParts[nPart++]);
            continue;
        }
        if (!pEntry->bValid) {
            std::string& sBytes = oParts[nPart++];
            if (sBytes != pEntry->sBytes) {
                pEntry->sBytes.swap(sBytes);
                ++pEntry->nGeneration;
            }
            pEntry->bValid = true;
        }
        oPiece.pEntry = pEntry;
        oPiece.nGeneration = pEntry->nGeneration;
    }
    oPieces.emplace_back();
    oPieces.back().sBytes = std::move(oParts.back());
    return true;
}

bool XMLSaveCache::unchangedOnDisk(const VornString& sFileName) const {
    struct stat oStat {};
    if (::lstat(sFileName.c_str(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) return false;
    return static_cast<unsigned long>(oStat.st_dev) == m_oLastIdentity.nDevice &&
           static_cast<unsigned long>(oStat.st_ino) == m_oLastIdentity.nInode &&
           static_cast<long long>(oStat.st_size) == m_oLastIdentity.nSize &&
           static_cast<long long>(oStat.st_mtim.tv_sec) * 1000000000LL + oStat.st_mtim.tv_nsec ==
               m_oLastIdentity.nModified;
}

void XMLSaveCache::rememberFile(const VornString& sFileName) {
    struct stat oStat {};
    m_oLastIdentity = FileIdentity();
    if (::lstat(sFileName.c_str(), &oStat) != 0) return;
    m_oLastIdentity.nDevice = static_cast<unsigned long>(oStat.st_dev);
    m_oLastIdentity.nInode = static_cast<unsigned long>(oStat.st_ino);
    m_oLastIdentity.nSize = static_cast<long long>(oStat.st_size);
    m_oLastIdentity.nModified =
        static_cast<long long>(oStat.st_mtim.tv_sec) * 1000000000LL + oStat.st_mtim.tv_nsec;
}

bool XMLSaveCache::save(const VornString& sFileName) {
    if (m_oDoc == nullptr || sFileName.empty()) return saveXMLDocAtomically(m_oDoc, sFileName);
    std::vector<Piece> oPieces;
    if (!collect(oPieces)) {
        m_oLastPieces.clear();
        return saveXMLDocAtomically(m_oDoc, sFileName);
    }
    // The file still holds exactly these bytes: writing them again would change nothing.
    if (sFileName == m_sLastFile && oPieces == m_oLastPieces && unchangedOnDisk(sFileName)) {
        VLOG(9) << "saveXMLDocAtomically: |" << sFileName << "| already holds the document";
        return true;
    }
    m_oLastPieces.clear();
    const bool bSaved = replaceFileAtomically(sFileName, [&](sys::AtomicFileWriter& oFile) {
        std::string sBlock;
        sBlock.reserve(kWriteSize);
        bool bWritten = true;
        for (const Piece& oPiece : oPieces) {
            const std::string& sBytes = oPiece.bytes();
            if (sBlock.size() + sBytes.size() > kWriteSize && !sBlock.empty()) {
                bWritten = bWritten && oFile.write(sBlock);
                sBlock.clear();
            }
            if (sBytes.size() >= kWriteSize) {
                bWritten = bWritten && oFile.write(sBytes);
            } else {
                sBlock += sBytes;
            }
        }
        bWritten = bWritten && oFile.write(sBlock);
        if (!bWritten) {
            VLOG(1) << "saveXMLDocAtomically: could not write |" << oFile.temporaryPath() << "|, "
                    << sys::errnoMessage(oFile.error());
        }
        return bWritten;
    });
    if (bSaved) {
        m_oLastPieces = std::move(oPieces);
        m_sLastFile = sFileName;
        rememberFile(sFileName);
    }
    return bSaved;
}

void markXMLChanged(xmlNodePtr pNode) {
    const xmlNodePtr pChild = rootChildOf(pNode);
    if (pChild == nullptr || pChild->_private == nullptr) return;
    auto* pEntry = static_cast<XMLSaveCache::Entry*>(pChild->_private);
    if (pEntry->nMagic == kEntryMagic) pEntry->bValid = false;
}
