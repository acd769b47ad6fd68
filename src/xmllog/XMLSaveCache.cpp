#include "xmllog/XMLSaveCache.h"

#include <fcntl.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>

#include <cstdint>
#include <numeric>

#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAXMLDocNames.h"
#include "xmllog/LongTextOutput.h"
#include "xmllog/XMLText.h"

using namespace VornSupport;

namespace {

const uint32_t kEntryMagic = 0x6b5a7643;
// Kept bytes at least this long are not held in memory after a save: the file just written holds
// them, and the next save copies them from there.
const size_t kKeptInFileSize = 1024 * 1024;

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

size_t addEstimate(size_t nSize, xmlNodePtr pNode) { return nSize + estimatedSerialisedSize(pNode); }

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
    // Only the nodes of oList are relinked: the root's other children keep their links.
    std::vector<Links> oChildren;
    oChildren.reserve(oList.size());
    for (const xmlNodePtr p : oList) oChildren.push_back({p, p->prev, p->next});
    const xmlNodePtr pFirst = pRoot->children;
    const xmlNodePtr pLast = pRoot->last;
    for (size_t i = 0; i < oList.size(); ++i) {
        oList[i]->parent = pRoot;
        oList[i]->prev = i > 0 ? oList[i - 1] : nullptr;
        oList[i]->next = i + 1 < oList.size() ? oList[i + 1] : nullptr;
    }
    pRoot->children = oList.front();
    pRoot->last = oList.back();
    xmlOutputBufferPtr pOutput = newStringOutput(sText);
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

// The text between the occurrences of sMark, and before the first and after the last. sText is
// used up: the longest part takes it over instead of a copy, so a large text is not held twice.
std::vector<std::string> splitAt(std::string& sText, const std::string& sMark) {
    std::vector<std::pair<size_t, size_t>> oParts;
    size_t nStart = 0;
    for (size_t nFound = sText.find(sMark); nFound != std::string::npos; nFound = sText.find(sMark, nStart)) {
        oParts.emplace_back(nStart, nFound - nStart);
        nStart = nFound + sMark.size();
    }
    oParts.emplace_back(nStart, sText.size() - nStart);
    size_t nLongest = 0;
    for (size_t i = 1; i < oParts.size(); ++i) {
        if (oParts[i].second > oParts[nLongest].second) nLongest = i;
    }
    std::vector<std::string> oTexts(oParts.size());
    for (size_t i = 0; i < oParts.size(); ++i) {
        if (i != nLongest) oTexts[i] = sText.substr(oParts[i].first, oParts[i].second);
    }
    std::string& sLongest = oTexts[nLongest];
    sLongest = std::move(sText);
    sLongest.resize(oParts[nLongest].first + oParts[nLongest].second);
    sLongest.erase(0, oParts[nLongest].first);
    return oTexts;
}

}  // namespace

struct XMLSaveCache::Entry {
    uint32_t nMagic = kEntryMagic;
    XMLSaveCache* pOwner = nullptr;
    std::string sBytes;
    bool bValid = false;
    uint64_t nGeneration = 0;
    // The bytes are not in sBytes but in the file the last save wrote, nLength of them at nOffset.
    bool bInFile = false;
    off_t nOffset = 0;
    size_t nLength = 0;
    // The bytes are in the cache's run of sealed entries, nRunLength of them at nRunOffset, and
    // not in sBytes.
    bool bSealed = false;
    size_t nRunOffset = 0;
    size_t nRunLength = 0;
    // The number of the save that last serialised the element.
    uint64_t nWrittenIn = 0;

    size_t size() const { return bInFile ? nLength : sBytes.size(); }
};

// One part of the file: the bytes of a kept element (and which version of them), or bytes made for
// this save only.
struct XMLSaveCache::Piece {
    Entry* pEntry = nullptr;
    uint64_t nGeneration = 0;
    std::string sBytes;
    // The run of sealed entries (with nGeneration its version), held by the cache.
    const std::string* pRun = nullptr;

    const std::string& bytes() const {
        return pEntry != nullptr ? pEntry->sBytes : pRun != nullptr ? *pRun : sBytes;
    }
    size_t size() const { return pEntry != nullptr ? pEntry->size() : bytes().size(); }
    bool operator==(const Piece& oOther) const {
        return pEntry == oOther.pEntry && pRun == oOther.pRun && nGeneration == oOther.nGeneration &&
               (pEntry != nullptr || pRun != nullptr || sBytes == oOther.sBytes);
    }
};

XMLSaveCache::XMLSaveCache(xmlDocPtr oDoc)
    : m_oDoc(oDoc),
      m_sPlaceholderText(uniqueCommentText("kivo-children", this)),
      m_pRunMark(std::make_unique<Entry>()) {}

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
    if (!isPackage(pChild)) return nullptr;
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
    // A run whose ends are no longer children of the root is given up before it is relied on.
    if (m_bRunBroken ||
        (m_pRunFirst != nullptr && (m_pRunFirst->parent != pRoot || m_pRunLast->parent != pRoot)))
        dropRun();
    ++m_nSaves;
    // Each child of the root is a kept element whose bytes are still good, or is written again;
    // the run of sealed entries is passed over as one.
    std::vector<Entry*> oChildren;
    oChildren.reserve(m_oLastPieces.size() + 1);
    std::vector<xmlNodePtr> oWritten;
    bool bRunSeen = false;
    for (xmlNodePtr p = pRoot->children; p != nullptr; p = p->next) {
        if (p == m_pRunFirst) {
            oChildren.push_back(m_pRunMark.get());
            p = m_pRunLast;
            bRunSeen = true;
            continue;
        }
        Entry* pEntry = entryFor(p);
        oChildren.push_back(pEntry);
        if (pEntry == nullptr || !pEntry->bValid) oWritten.push_back(p);
    }
    // The run's entries would be pieces of their own, without their bytes: given up, and again.
    if (m_pRunFirst != nullptr && !bRunSeen) {
        dropRun();
        return collect(oPieces);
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
    // Long texts are escaped here, each part written at its final size.
    LongTextStandIns oLongTexts(m_oDoc, TextEscaping::eAsciiReferences);
    for (const xmlNodePtr p : oWritten) oLongTexts.standIn(p);
    std::string sText;
    // Room for the whole text at once: growing a large text would hold two copies of it.
    sText.reserve(4096 + std::accumulate(oWritten.begin(), oWritten.end(), size_t{0}, addEstimate));
    if (!serialiseHolding(m_oDoc, pRoot, oList, m_oMarkers, sText)) return false;
    std::vector<std::string> oTexts = splitAt(sText, "<!--" + m_sPlaceholderText + "-->");
    // Markers are only where they were put (they hold text no document holds by chance).
    if (oTexts.size() != oWritten.size() + 2) return false;
    for (std::string& sPart : oTexts) sPart = oLongTexts.expand(std::move(sPart));
    makePieces(oChildren, oTexts, oPieces);
    return true;
}

void XMLSaveCache::makePieces(const std::vector<Entry*>& oChildren, std::vector<std::string>& oTexts,
                              std::vector<Piece>& oPieces) const {
    oPieces.clear();
    oPieces.reserve(oChildren.size() + 2);
    oPieces.emplace_back();
    oPieces.back().sBytes = std::move(oTexts.front());
    size_t nPart = 1;
    for (Entry* pEntry : oChildren) {
        oPieces.emplace_back();
        Piece& oPiece = oPieces.back();
        if (pEntry == nullptr) {
            oPiece.sBytes = std::move(oTexts[nPart++]);
            continue;
        }
        if (pEntry == m_pRunMark.get()) {
            oPiece.pRun = &m_sRun;
            oPiece.nGeneration = m_nRunGeneration;
            continue;
        }
        if (!pEntry->bValid) {
            pEntry->nWrittenIn = m_nSaves;
            std::string& sBytes = oTexts[nPart++];
            if (pEntry->bInFile || sBytes != pEntry->sBytes) {
                pEntry->sBytes.swap(sBytes);
                pEntry->bInFile = false;
                ++pEntry->nGeneration;
            }
            pEntry->bValid = true;
        }
        oPiece.pEntry = pEntry;
        oPiece.nGeneration = pEntry->nGeneration;
    }
    oPieces.emplace_back();
    oPieces.back().sBytes = std::move(oTexts.back());
}

bool XMLSaveCache::unchangedOnDisk(const VornString& sFileName) const {
    struct stat oStat {};
    if (::lstat(sFileName.c_str(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) return false;
    return sameAsLastFile(oStat);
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

sys::ScopedFd XMLSaveCache::openLastFile() {
    bool bNeeded = false;
    if (m_bAnyInFile) {
        for (const auto& pEntry : m_oEntries) bNeeded = bNeeded || (pEntry->bValid && pEntry->bInFile);
    }
    if (!bNeeded) return sys::ScopedFd();
    sys::ScopedFd oFile = sys::ScopedFd::open(m_sLastFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat oStat {};
    const bool bSame =
        oFile.valid() && ::fstat(oFile.get(), &oStat) == 0 && S_ISREG(oStat.st_mode) && sameAsLastFile(oStat);
    if (bSame) return oFile;
    // The file is not the one written last: what it held is serialised again.
    for (const auto& pEntry : m_oEntries) {
        if (pEntry->bInFile) pEntry->bValid = false;
    }
    return sys::ScopedFd();
}

bool XMLSaveCache::sameAsLastFile(const struct stat& oStat) const {
    return static_cast<unsigned long>(oStat.st_dev) == m_oLastIdentity.nDevice &&
           static_cast<unsigned long>(oStat.st_ino) == m_oLastIdentity.nInode &&
           static_cast<long long>(oStat.st_size) == m_oLastIdentity.nSize &&
           static_cast<long long>(oStat.st_mtim.tv_sec) * 1000000000LL + oStat.st_mtim.tv_nsec ==
               m_oLastIdentity.nModified;
}

bool XMLSaveCache::save(const VornString& sFileName) {
    if (m_oDoc == nullptr || sFileName.empty()) return saveXMLDocAtomically(m_oDoc, sFileName);
    const sys::ScopedFd oLastFile = openLastFile();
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
    // The long entries and where they start in the new file.
    std::vector<std::pair<Entry*, off_t>> oLong;
    const bool bSaved = replaceFileAtomically(sFileName, [&](sys::AtomicFileWriter& oFile) {
        return writePieces(oFile, oPieces, oLastFile.get(), oLong);
    });
    if (bSaved) {
        keepLongEntriesInFile(oLong);
        m_oLastPieces = std::move(oPieces);
        m_sLastFile = sFileName;
        rememberFile(sFileName);
        if (m_bRunBroken) {
            dropRun();
        } else {
            extendRun();
        }
    }
    return bSaved;
}

bool XMLSaveCache::sealable(xmlNodePtr pChild) const {
    const auto* pEntry = static_cast<const Entry*>(pChild->_private);
    return pEntry != nullptr && pEntry->nMagic == kEntryMagic && pEntry->pOwner == this && pEntry->bValid &&
           !pEntry->bInFile && pEntry->nWrittenIn != m_nSaves && pEntry->sBytes.size() < kKeptInFileSize;
}

void XMLSaveCache::extendRun() {
    xmlNodePtr p = m_pRunLast != nullptr ? m_pRunLast->next : nullptr;
    if (m_pRunLast == nullptr) {
        // The run starts at the first Package element.
        const xmlNodePtr pRoot = xmlDocGetRootElement(m_oDoc);
        for (p = pRoot->children; p != nullptr && !isPackage(p); p = p->next) {
        }
    }
    // The first new member was a piece of its own in the last save; it and the ones after it
    // become part of the run piece, which holds the same bytes.
    size_t nFirst = 0;
    while (nFirst < m_oLastPieces.size() && m_oLastPieces[nFirst].pRun == nullptr &&
           (p == nullptr || m_oLastPieces[nFirst].pEntry != p->_private)) {
        ++nFirst;
    }
    size_t nSealed = 0;
    for (; p != nullptr && sealable(p); p = p->next, ++nSealed) {
        auto* pEntry = static_cast<Entry*>(p->_private);
        pEntry->nRunOffset = m_sRun.size();
        pEntry->nRunLength = pEntry->sBytes.size();
        m_sRun += pEntry->sBytes;
        // Held once, in the run.
        std::string().swap(pEntry->sBytes);
        pEntry->bSealed = true;
        m_oRunEntries.push_back(pEntry);
        if (m_pRunFirst == nullptr) m_pRunFirst = p;
        m_pRunLast = p;
    }
    if (nSealed == 0) return;
    ++m_nRunGeneration;
    if (nFirst == m_oLastPieces.size()) {
        m_oLastPieces.clear();
        return;
    }
    Piece& oRun = m_oLastPieces[nFirst];
    const size_t nJoined = oRun.pRun != nullptr ? nSealed : nSealed - 1;
    oRun = Piece();
    oRun.pRun = &m_sRun;
    oRun.nGeneration = m_nRunGeneration;
    const auto itFirst = m_oLastPieces.begin() + static_cast<std::ptrdiff_t>(nFirst) + 1;
    m_oLastPieces.erase(itFirst, itFirst + static_cast<std::ptrdiff_t>(nJoined));
}

void XMLSaveCache::dropRun() {
    for (Entry* pEntry : m_oRunEntries) {
        pEntry->sBytes.assign(m_sRun, pEntry->nRunOffset, pEntry->nRunLength);
        pEntry->bSealed = false;
    }
    m_oRunEntries.clear();
    std::string().swap(m_sRun);
    m_pRunFirst = nullptr;
    m_pRunLast = nullptr;
    m_bRunBroken = false;
    ++m_nRunGeneration;
    m_oLastPieces.clear();
}

bool XMLSaveCache::writePieces(sys::AtomicFileWriter& oFile, const std::vector<Piece>& oPieces, int hLastFile,
                               std::vector<std::pair<Entry*, off_t>>& oLong) {
    // The bytes held in memory go out together, without being copied into one block first.
    std::vector<std::string_view> oParts;
    oParts.reserve(oPieces.size());
    bool bWritten = true;
    int nErrno = 0;
    off_t nOffset = 0;
    const auto flush = [&] {
        bWritten = bWritten && oFile.write(oParts.data(), oParts.size());
        oParts.clear();
    };
    for (const Piece& oPiece : oPieces) {
        const size_t nSize = oPiece.size();
        Entry* const pEntry = oPiece.pEntry;
        if (pEntry != nullptr && (pEntry->bInFile || nSize >= kKeptInFileSize))
            oLong.emplace_back(pEntry, nOffset);
        nOffset += static_cast<off_t>(nSize);
        if (pEntry == nullptr || !pEntry->bInFile) {
            oParts.emplace_back(oPiece.bytes());
            continue;
        }
        flush();
        if (bWritten && !sys::copyRange(hLastFile, pEntry->nOffset, nSize, oFile.fd())) {
            bWritten = false;
            nErrno = errno;
        }
    }
    flush();
    if (!bWritten) {
        VLOG(1) << "saveXMLDocAtomically: could not write |" << oFile.temporaryPath() << "|, "
                << sys::errnoMessage(nErrno != 0 ? nErrno : oFile.error());
    }
    return bWritten;
}

void XMLSaveCache::keepLongEntriesInFile(const std::vector<std::pair<Entry*, off_t>>& oLong) {
    for (const auto& [pEntry, nOffset] : oLong) {
        if (!pEntry->bInFile) {
            pEntry->nLength = pEntry->sBytes.size();
            std::string().swap(pEntry->sBytes);
            pEntry->bInFile = true;
            m_bAnyInFile = true;
        }
        pEntry->nOffset = nOffset;
    }
}

void markXMLChanged(xmlNodePtr pNode) {
    const xmlNodePtr pChild = rootChildOf(pNode);
    if (pChild == nullptr || pChild->_private == nullptr) return;
    auto* pEntry = static_cast<XMLSaveCache::Entry*>(pChild->_private);
    if (pEntry->nMagic != kEntryMagic) return;
    pEntry->bValid = false;
    if (pEntry->bSealed) pEntry->pOwner->m_bRunBroken = true;
}
