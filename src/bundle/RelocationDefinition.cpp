#include "bundle/RelocationDefinition.h"

#include <exception>

#include "bundle/XPathElements.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

RelocationDefinition::RelocationDefinition(const VornString& sRelocationFile, const VornString& sDefaultPath)
    : m_sDefaultPath(sDefaultPath), m_bDocParsed(false) {
    KIVO_ENTER_METHOD();
    if (sRelocationFile.empty()) {
        VLOG(9) << "RelocationDefinition::RelocationDefinition: no relocation file, using default";
        return;
    }
    m_oRelocationDoc.setFileName(sRelocationFile);
    try {
        VLOG(9) << "RelocationDefinition::RelocationDefinition: loading relocation file: |" << sRelocationFile
                << "|";
        m_oRelocationDoc.load();
        VLOG(9) << "RelocationDefinition::RelocationDefinition: relocation file loaded";
        m_bDocParsed = true;
        for (xmlNodePtr pNode : selectElements(m_oRelocationDoc.document(), "/XUPPath/Package")) {
            if (xmlHasProp(pNode, BAD_CAST "releaseID") == nullptr) {
                m_pWithoutReleaseID = pNode;
                break;
            }
            m_oPackageByID.emplace(BAAnyXMLDoc::getStringAttribute(pNode, "releaseID"), pNode);
        }
    } catch (const std::exception&) {
        VLOG(9)
            << "RelocationDefinition::RelocationDefinition: unable to load relocation file, using default";
    }
}

VornString RelocationDefinition::packageLocation(const VornString& sID) const {
    KIVO_ENTER_METHOD();
    if (!m_bDocParsed) return m_sDefaultPath;
    VLOG(9) << "RelocationDefinition::packageLocation: searching for ID: |" << sID << "|";
    const auto oFound = m_oPackageByID.find(sID);
    if (oFound != m_oPackageByID.end()) {
        const VornString sPath = BAAnyXMLDoc::getStringAttribute(oFound->second, "path");
        VLOG(9) << "RelocationDefinition::packageLocation: found ID: |" << sID << "|, path: |" << sPath
                << "|";
        return sPath;
    }
    // Elements are searched in order: one without releaseID stops the search with its error.
    if (m_pWithoutReleaseID != nullptr) BAAnyXMLDoc::getStringAttribute(m_pWithoutReleaseID, "releaseID");
    return m_sDefaultPath;
}
