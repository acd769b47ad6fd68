#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "bundle/SMBIOSSources.h"
#include "vornsupt/VornString.h"
#include "xmllog/BAAnyXMLDoc.h"

// The bundle definition file bundle.xml, read only: the package keys in document order, the
// attributes of a package looked up by its key, and whether the bundle applies to this operating
// system and server model.
//
// A package's key is its releaseID attribute, or its path attribute when it has no releaseID (an
// empty releaseID is still a releaseID). Keys are compared exactly; a key listed twice is always
// answered from its first Package element.
//
// A missing or malformed file gives an empty definition: no packages, and both checks pass;
// problem() then says what is wrong with the file.
//
// The file is read once: each lookup by key costs the same whatever the number of packages.
class BundleDefinition {
public:
    // Loads the file and lists the keys. Throws the missing-attribute VornException of BAAnyXMLDoc
    // when a Package element has neither releaseID nor path.
    explicit BundleDefinition(const VornSupport::VornString& sBundleFileName);
    // As above, with the model identified from oSources instead of the machine's own.
    BundleDefinition(const VornSupport::VornString& sBundleFileName, const SMBIOSSources& oSources);
    BundleDefinition(const BundleDefinition&) = delete;
    BundleDefinition& operator=(const BundleDefinition&) = delete;

    const std::vector<VornSupport::VornString>& packageList() const { return m_oPackageList; }

    // Empty when the file was read as a bundle definition. Otherwise what is wrong with it: missing,
    // not a regular file, not well-formed XML (also empty, truncated or nested too deeply), a root
    // element other than SoftwareBundle, or declared entities.
    const VornSupport::VornString& problem() const { return m_sProblem; }
    // The file could not be opened as a regular file (as opposed to read but not understood).
    bool unreadable() const { return m_bUnreadable; }

    // One attribute of the package with key sID: true and value set when present, false and value
    // empty when absent. Throws VornException "BundleDefinition::findAttribute: ID not found in
    // bundle" (code 3075) when no package has the key; so do the getters below.
    bool findAttribute(const VornSupport::VornString& sID, const VornSupport::VornString& attribute,
                       VornSupport::VornString& value) const;
    // The package has a non-empty releaseID.
    bool hasReleaseID(const VornSupport::VornString& sID) const;
    // path, packageType, installparams and updateonly of the package; "" when absent.
    VornSupport::VornString packageName(const VornSupport::VornString& sID) const;
    VornSupport::VornString packageType(const VornSupport::VornString& sID) const;
    VornSupport::VornString pkgInstParms(const VornSupport::VornString& sID) const;
    VornSupport::VornString pkgUpdateOnly(const VornSupport::VornString& sID) const;

    // True when no target OS is listed or an osCode contains "LIN". A listed OperatingSystem
    // without osCode throws the missing-attribute VornException.
    bool validOS() const;
    // True when no model is listed (the machine is then not examined) or a Model's systemID, read
    // as hexadecimal, equals the machine's system identifier (0 when it has none). A listed Model
    // without systemID throws the missing-attribute VornException.
    bool validSystem() const;

private:
    VornSupport::VornString attributeOf(std::string_view sMethod, const VornSupport::VornString& sID,
                                        const char* pszAttribute, const char* pszLabel,
                                        const char* pszMissing, int nMissingLevel) const;

    BAAnyXMLDoc m_oBundleDoc;
    std::vector<VornSupport::VornString> m_oPackageList;
    // Each key's first Package element; the elements belong to m_oBundleDoc.
    std::unordered_map<VornSupport::VornString, xmlNodePtr> m_oPackageByKey;
    // The key looked up last and its element: a package's attributes are asked for one after the
    // other, so most look-ups are answered here.
    mutable VornSupport::VornString m_sLastKey;
    mutable xmlNodePtr m_pLastNode = nullptr;
    // For each key of the list, the element that answers for it; packages are asked for in list
    // order, so the next key is looked for at m_nNextKey before the index is asked.
    std::vector<xmlNodePtr> m_oListedNodes;
    mutable size_t m_nNextKey = 0;
    SMBIOSSources m_oSMBIOSSources;
    VornSupport::VornString m_sProblem;
    bool m_bUnreadable = false;
};
