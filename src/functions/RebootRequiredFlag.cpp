#include "functions/RebootRequiredFlag.h"

#include <fcntl.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/FileIO.h"
#include "sys/ScopedFd.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

const char* const RebootRequiredFlag::kFlagFile = "/run/reboot-required";
const char* const RebootRequiredFlag::kPackagesFile = "/run/reboot-required.pkgs";

namespace {

// Both files are read by unprivileged tools (login messages, monitoring agents).
const mode_t kFileMode = 0644;

bool statusAsksForRestart(int nStatus) {
    return nStatus == SMSTATUS_REBOOT_REQUIRED || nStatus == SMSTATUS_RESUME_REQUIRED ||
           nStatus == SMSTATUS_REBOOT_WITH_FAILURES || nStatus == SMSTATUS_POWER_CYCLE_REQUIRED;
}

// Package results 2 (reboot), 4 (run again after a reboot) and 15 (power cycle).
bool resultAsksForRestart(int nCode) { return nCode == 2 || nCode == 4 || nCode == 15; }

std::string attribute(xmlNodePtr pNode, const char* pszName) {
    xmlChar* pValue = xmlGetProp(pNode, BAD_CAST pszName);
    if (pValue == nullptr) return std::string();
    std::string sValue(reinterpret_cast<const char*>(pValue));
    xmlFree(pValue);
    return sValue;
}

// A name as one line: control characters and blanks become "_".
std::string oneLine(std::string sName) {
    for (char& c : sName) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
    }
    return sName;
}

std::vector<std::string> restartingPackages(const BAXMLDoc& oDoc) {
    std::vector<std::string> oNames;
    const xmlDocPtr pDoc = oDoc.document();
    const xmlNodePtr pRoot = pDoc != nullptr ? xmlDocGetRootElement(pDoc) : nullptr;
    if (pRoot == nullptr) return oNames;
    for (xmlNodePtr pPackage = pRoot->children; pPackage != nullptr; pPackage = pPackage->next) {
        if (pPackage->type != XML_ELEMENT_NODE || !xmlStrEqual(pPackage->name, BAD_CAST "Package")) continue;
        for (xmlNodePtr pStatus = pPackage->children; pStatus != nullptr; pStatus = pStatus->next) {
            if (pStatus->type != XML_ELEMENT_NODE || !xmlStrEqual(pStatus->name, BAD_CAST "Status")) continue;
            const std::string sCode = attribute(pStatus, "code");
            if (attribute(pStatus, "state") == "complete" && !sCode.empty() &&
                resultAsksForRestart(std::atoi(sCode.c_str()))) {
                const std::string sId = attribute(pPackage, "releaseID");
                const std::string sName = oneLine(sId.empty() ? attribute(pPackage, "path") : sId);
                if (!sName.empty() && std::find(oNames.begin(), oNames.end(), sName) == oNames.end()) {
                    oNames.push_back(sName);
                }
            }
            break;
        }
    }
    return oNames;
}

int finalStatus(const BAXMLDoc& oDoc) {
    try {
        return oDoc.SMStatus();
    } catch (const std::exception&) {
        return SMSTATUS_SUCCESS;
    }
}

bool replace(const char* pszFile, const std::string& sText) {
    sys::AtomicFileWriter oWriter(pszFile, kFileMode, std::string(pszFile) + ".kivo.tmp");
    if (oWriter.open() && oWriter.write(sText) && oWriter.commit()) return true;
    VLOG(2) << "RebootRequiredFlag::raise: cannot write |" << pszFile << "|, "
            << sys::errnoMessage(oWriter.error());
    return false;
}

}  // namespace

bool RebootRequiredFlag::needed(const BAXMLDoc& oDoc) { return statusAsksForRestart(finalStatus(oDoc)); }

std::vector<std::string> RebootRequiredFlag::packages(const BAXMLDoc& oDoc) {
    std::vector<std::string> oNames = restartingPackages(oDoc);
    if (oNames.empty()) oNames.emplace_back("kivo");
    return oNames;
}

void RebootRequiredFlag::raise(const std::vector<std::string>& oPackages) {
    KIVO_ENTER_METHOD();
    if (!sys::fileExists(kFlagFile) && replace(kFlagFile, "*** System restart required ***\n")) {
        VLOG(3) << "RebootRequiredFlag::raise: created |" << kFlagFile << "|";
    }
    std::string sListed;
    const sys::ScopedFd oFile = sys::ScopedFd::open(kPackagesFile, O_RDONLY | O_NOFOLLOW);
    if (oFile.valid() && !sys::readAll(oFile.get(), sListed)) sListed.clear();
    std::vector<std::string> oLines;
    std::istringstream oIn(sListed);
    for (std::string sLine; std::getline(oIn, sLine);) oLines.push_back(sLine);
    std::string sAdded;
    for (const std::string& sName : oPackages) {
        if (std::find(oLines.begin(), oLines.end(), sName) != oLines.end()) continue;
        oLines.push_back(sName);
        sAdded += sName + "\n";
    }
    if (sAdded.empty()) return;
    if (!sListed.empty() && sListed.back() != '\n') sListed += "\n";
    if (replace(kPackagesFile, sListed + sAdded)) {
        VLOG(3) << "RebootRequiredFlag::raise: added to |" << kPackagesFile << "|: " << sAdded;
    }
}
