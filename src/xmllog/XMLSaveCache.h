#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

#include "vornsupt/VornString.h"

// Saves of one document that cost what changed since the last one: the serialised bytes of each
// Package element below the root are kept and reused until the element changes, everything else
// is serialised again. Every save is still a complete, atomic and durable replacement of the file
// (sys::AtomicFileWriter) whose bytes are exactly those of a whole serialisation of the document;
// a save that would write the bytes the file already holds is skipped.
//
// Code that changes a Package element or anything below it must call markXMLChanged() with the
// changed node (BAAnyXMLDoc's attribute setters do); Package elements are never removed from the
// document. The cache marks the elements it keeps through their _private field, which nothing
// else in this library uses, and clears those marks when it is destroyed; it must be destroyed
// before its document. Not copyable.
// Called after pNode (an element, or any node below one) changed: the Package element it belongs
// to is serialised again at the next save.
void markXMLChanged(xmlNodePtr pNode);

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
    Entry* entryFor(xmlNodePtr pChild);
    xmlNodePtr marker(size_t nIndex);
    bool unchangedOnDisk(const VornSupport::VornString& sFileName) const;
    void rememberFile(const VornSupport::VornString& sFileName);

    xmlDocPtr m_oDoc;
    std::vector<std::unique_ptr<Entry>> m_oEntries;
    // Comments that mark where the root's children lie while the document is serialised; their
    // text occurs nowhere else.
    std::vector<xmlNodePtr> m_oMarkers;
    std::string m_sPlaceholderText;
    // What the last save wrote, and the file it wrote.
    std::vector<Piece> m_oLastPieces;
    VornSupport::VornString m_sLastFile;
    struct FileIdentity {
        unsigned long nDevice = 0;
        unsigned long nInode = 0;
        long long nSize = -1;
        long long nModified = 0;
    } m_oLastIdentity;
};
