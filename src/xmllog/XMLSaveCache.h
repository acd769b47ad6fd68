#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sys/ScopedFd.h"
#include "vornsupt/VornString.h"

struct stat;
namespace sys {
class AtomicFileWriter;
}

// Called after pNode (an element, or any node below one) changed: the Package element it belongs
// to is serialised again at the next save.
void markXMLChanged(xmlNodePtr pNode);

// Saves of one document that cost what changed since the last one: the serialised bytes of each
// Package element below the root are kept and reused until the element changes, everything else
// is serialised again. Long kept bytes are not held in memory but copied from the file the last
// save wrote, as long as that file is still the one written then (else they are serialised
// again). Every save is still a complete, atomic and durable replacement of the file
// (sys::AtomicFileWriter) whose bytes are exactly those of a whole serialisation of the document; a
// save that would write the bytes the file already holds is skipped.
//
// Code that changes a Package element or anything below it must call markXMLChanged() with the
// changed node (BAAnyXMLDoc's attribute setters do); Package elements are never removed from the
// document, and new children of the root are only ever added at its end. The cache marks the
// elements it keeps through their _private field, which nothing else in this library uses, and
// clears those marks when it is destroyed; it must be destroyed before its document. Not copyable.
class XMLSaveCache {
public:
    explicit XMLSaveCache(xmlDocPtr oDoc);
    ~XMLSaveCache();
    XMLSaveCache(const XMLSaveCache&) = delete;
    XMLSaveCache& operator=(const XMLSaveCache&) = delete;

    xmlDocPtr document() const { return m_oDoc; }

    // Writes the document over sFileName as saveXMLDocAtomically() does, with the same result and
    // log lines.
    bool save(const VornSupport::VornString& sFileName);

private:
    struct Entry;
    struct Piece;
    friend void markXMLChanged(xmlNodePtr pNode);

    bool collect(std::vector<Piece>& oPieces);
    // The pieces of a save from the root's children (their entries, null for other nodes) and the
    // texts split at the markers (used up): the entries written again take their new bytes.
    void makePieces(const std::vector<Entry*>& oChildren, std::vector<std::string>& oTexts,
                    std::vector<Piece>& oPieces) const;
    // Writes the pieces (kept bytes in the file hLastFile copied from there) and notes where each
    // long kept entry starts in oLong; false, after logging why, when a write failed.
    static bool writePieces(sys::AtomicFileWriter& oFile, const std::vector<Piece>& oPieces, int hLastFile,
                            std::vector<std::pair<Entry*, off_t>>& oLong);
    // After a save: long kept bytes are dropped from memory, to be copied from the new file.
    void keepLongEntriesInFile(const std::vector<std::pair<Entry*, off_t>>& oLong);
    // The entry of a Package element below the root (made on first sight), else null.
    Entry* entryFor(xmlNodePtr pChild);
    xmlNodePtr marker(size_t nIndex);
    bool unchangedOnDisk(const VornSupport::VornString& sFileName) const;
    bool sameAsLastFile(const struct stat& oStat) const;
    // The file of the last save, open, when kept bytes are to be copied from it and it is still the
    // file written then; otherwise no descriptor, and those bytes are serialised again.
    sys::ScopedFd openLastFile();
    void rememberFile(const VornSupport::VornString& sFileName);
    // After a save: the kept entries that follow the run and were not serialised in that save join
    // it, so that later saves neither walk nor write them one by one.
    void extendRun();
    bool sealable(xmlNodePtr pChild) const;
    // A sealed entry changed: the run is given up, its entries are pieces of their own again.
    void dropRun();

    xmlDocPtr m_oDoc;
    std::vector<std::unique_ptr<Entry>> m_oEntries;
    // Comments that mark where the root's children lie while the document is serialised; their
    // text occurs nowhere else.
    std::vector<xmlNodePtr> m_oMarkers;
    std::string m_sPlaceholderText;
    // What the last save wrote, and the file it wrote.
    std::vector<Piece> m_oLastPieces;
    VornSupport::VornString m_sLastFile;
    // Some entry's bytes were once left in the file rather than in memory.
    bool m_bAnyInFile = false;
    // The run: the bytes of consecutive Package elements from m_pRunFirst to m_pRunLast that did
    // not change since they were sealed, written as one piece.
    std::string m_sRun;
    std::vector<Entry*> m_oRunEntries;
    xmlNodePtr m_pRunFirst = nullptr;
    xmlNodePtr m_pRunLast = nullptr;
    uint64_t m_nRunGeneration = 0;
    bool m_bRunBroken = false;
    // Stands for the run among the root's children while a save is collected.
    std::unique_ptr<Entry> m_pRunMark;
    uint64_t m_nSaves = 0;
    struct FileIdentity {
        unsigned long nDevice = 0;
        unsigned long nInode = 0;
        long long nSize = -1;
        long long nModified = 0;
    } m_oLastIdentity;
};
