#pragma once

#include <libxml/tree.h>

#include <memory>

#include "vornsupt/VornString.h"

// One XML file and its parsed document: whole-document load and save, the first element an
// absolute XPath expression selects, and attributes read and written as text, booleans ("true" /
// "false") and decimal integers.
//
// Files are parsed without network access, without loading a DTD and without substituting or
// fetching external entities. A file that is missing, not a regular file or not well-formed gives
// an empty document (document() null); no error is raised then, and later queries fail as a
// missing element.
//
// save() replaces the file atomically: readers see the old or the new file, never part of one.
//
// One object is used by one thread at a time. Two objects on the same file are independent copies.
class XMLSaveCache;

class BAAnyXMLDoc {
public:
    // No document, empty file name.
    BAAnyXMLDoc();
    // Stores sFileName made absolute (getAbsolutePath, so it throws VornException
    // "getAbsolutePath: Invalid path" when its directory cannot be resolved) and with bLoad parses
    // the file. isLoaded() stays false either way.
    BAAnyXMLDoc(const VornSupport::VornString& sFileName, bool bLoad);
    ~BAAnyXMLDoc();
    BAAnyXMLDoc(const BAAnyXMLDoc&) = delete;
    BAAnyXMLDoc& operator=(const BAAnyXMLDoc&) = delete;

    // Replaces the file name (made absolute as in the constructor); the document is untouched.
    void setFileName(const VornSupport::VornString& sFileName);
    const VornSupport::VornString& fileName() const { return m_sXMLFile; }

    // Discards the document and parses the file again. Always returns 0; a failed parse shows as
    // an empty document.
    int load();
    bool isLoaded() const { return m_bLoaded; }
    // Takes over oSource's file name and document, as load() of that file would have read them,
    // without reading the file again; oSource is left without a document.
    void takeDocument(BAAnyXMLDoc& oSource);

    // Writes the document (XML declaration, then the document) over the file atomically. Returns 0,
    // or -1 after logging "Error:Could not save XML log file!" at level 1 when there is no document
    // or no file name or the write fails; the file on disk is then unchanged. Every caller decides
    // what a failed save means for it.
    [[nodiscard]] int save();
    // Writes the document over sFileName as save() writes its own file, reusing what the last save
    // serialised; true once the file is in place. Logs nothing beyond what the writer logs.
    [[nodiscard]] bool saveDocumentAs(const VornSupport::VornString& sFileName);

    // The current document, or null; ownership stays with this object.
    xmlDocPtr document() const { return m_oDoc; }

    // The first element, in document order, that the absolute expression xpath selects; it belongs
    // to the document. Throws VornException "BAAnyXMLDoc::getFirstNode: Node does not exist"
    // (code 0) when none is selected (also for attributes or text nodes only, or no document), and
    // std::exception for an expression that does not evaluate.
    xmlNodePtr getFirstNode(const VornSupport::VornString& xpath) const;
    // The first element xpath selects in oDoc (any document, for example a copy), or null when there
    // is none; std::exception for an expression that does not evaluate.
    static xmlNodePtr findFirstNode(xmlDocPtr oDoc, const VornSupport::VornString& xpath);

    // Element forms; they work on any element, also of another document. An absent attribute throws
    // VornException "BAAnyXMLDoc::getStringAttribute: attribute not present: <name>" (code 0).
    static VornSupport::VornString getStringAttribute(xmlNodePtr node, const VornSupport::VornString& name);
    // True exactly for the text "true".
    static bool getBoolAttribute(xmlNodePtr node, const VornSupport::VornString& name);
    // Parsed as strtol does in base 10 (leading blanks and a sign, stops at the first non-digit,
    // no digits give 0), narrowed to int.
    static int getIntAttribute(xmlNodePtr node, const VornSupport::VornString& name);
    // Replaces the attribute's value or adds the attribute; an element never holds two attributes
    // of one name. A value that is not valid XML text is stored with invalid UTF-8 as U+FFFD and
    // control characters other than tab, line feed and carriage return as blanks.
    static void setStringAttribute(xmlNodePtr node, const VornSupport::VornString& name,
                                   const VornSupport::VornString& value);
    static void setBoolAttribute(xmlNodePtr node, const VornSupport::VornString& name, bool value);
    static void setIntAttribute(xmlNodePtr node, const VornSupport::VornString& name, int value);

    // XPath forms: getFirstNode(xpath), then the element form. The setters never create elements.
    VornSupport::VornString getStringAttribute(const VornSupport::VornString& xpath,
                                               const VornSupport::VornString& name) const;
    bool getBoolAttribute(const VornSupport::VornString& xpath, const VornSupport::VornString& name) const;
    int getIntAttribute(const VornSupport::VornString& xpath, const VornSupport::VornString& name) const;
    void setStringAttribute(const VornSupport::VornString& xpath, const VornSupport::VornString& name,
                            const VornSupport::VornString& value);
    void setBoolAttribute(const VornSupport::VornString& xpath, const VornSupport::VornString& name,
                          bool value);
    void setIntAttribute(const VornSupport::VornString& xpath, const VornSupport::VornString& name,
                         int value);

protected:
    // The first element xpath selects, or null when there is none (no document, nothing selected, or
    // only nodes that are not elements); std::exception for an expression that does not evaluate.
    xmlNodePtr findFirstNode(const VornSupport::VornString& xpath) const;
    // Takes ownership of oDoc (may be null) and releases the previous document.
    void setDocument(xmlDocPtr oDoc);

    // Owned; replace it only through setDocument().
    xmlDocPtr m_oDoc;
    // Absolute path that load() reads and save() writes; empty until a name is given.
    VornSupport::VornString m_sXMLFile;
    // True once load() has run.
    bool m_bLoaded;

private:
    // What save() reuses from the previous save of m_oDoc; goes with the document.
    std::unique_ptr<XMLSaveCache> m_pSaveCache;
};
