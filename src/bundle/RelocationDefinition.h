#pragma once

#include <unordered_map>

#include "vornsupt/VornString.h"
#include "xmllog/BAAnyXMLDoc.h"

// The optional relocation file relocation.xml: the directory that holds a package file, looked
// up by the package's key (compared exactly with the releaseID attributes of its Package
// elements). Packages that are not relocated, and every package when there is no relocation file
// or it cannot be loaded, lie in the default directory.
class RelocationDefinition {
public:
    // An empty sRelocationFile means there is none. A file that cannot be loaded is logged and
    // treated as absent; only a name whose directory cannot be resolved throws.
    RelocationDefinition(const VornSupport::VornString& sRelocationFile,
                         const VornSupport::VornString& sDefaultPath);
    RelocationDefinition(const RelocationDefinition&) = delete;
    RelocationDefinition& operator=(const RelocationDefinition&) = delete;

    // The path of the first Package element whose releaseID is sID, else the default directory.
    // Throws the missing-attribute VornException of BAAnyXMLDoc for a Package element without
    // releaseID met before a match, or a matching one without path.
    VornSupport::VornString packageLocation(const VornSupport::VornString& sID) const;

private:
    BAAnyXMLDoc m_oRelocationDoc;
    VornSupport::VornString m_sDefaultPath;
    bool m_bDocParsed;
    // The Package elements a lookup can reach, by releaseID (the first of each), and the first
    // element without releaseID, which ends every lookup that gets to it. Owned by the document.
    std::unordered_map<VornSupport::VornString, xmlNodePtr> m_oPackageByID;
    xmlNodePtr m_pWithoutReleaseID = nullptr;
};
