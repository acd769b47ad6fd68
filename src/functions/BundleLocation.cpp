#include "functions/BundleLocation.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "functions/ExtractZipFile.h"
#include "functions/UpdateLeftovers.h"
#include "sys/FileIO.h"
#include "vocabulary/Locations.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornAbsolutePath.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornFileUtilities.h"
#include "vornsupt/VornLogging.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

VornString BundleLocation::resolve(const VornProperties<VornString>& parameters, BAXMLDoc& oDoc) {
    const VornString sBundlePath = parameters.getProperty("bundlepath", "");
    return sBundlePath.empty() ? fromPackage(parameters, oDoc) : fromDirectory(parameters, sBundlePath, oDoc);
}

VornString BundleLocation::fromPackage(const VornProperties<VornString>& parameters, BAXMLDoc& oDoc) {
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: no bundlepath parameter found";
    VornString sPackage;
    getAbsolutePath(parameters.getProperty("bundlepackage"), sPackage, false);
    oDoc.bundlePackage(sPackage);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: bundlepackage=|" << sPackage << "|";
    const VornString sInstallParams = parameters.getProperty("installparams", "");
    if (!sInstallParams.empty()) {
        oDoc.installParams(sInstallParams);
        VLOG(9) << "BundleApplicatorBase::processBundleParameters: installparams=|" << sInstallParams << "|";
    }

    VornString sDirectory = makeExtractionDirectory(sPackage);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: derived bundlepath=|" << sDirectory << "|";
    getAbsolutePath(sDirectory, sDirectory, false);
    oDoc.bundlePath(sDirectory);

    const bool bExtracted = ExtractZipFile(sPackage.c_str(), sDirectory.c_str());
    if (!bExtracted) {
        throw VornException("BundleApplicatorBase::processBaseParameters: extraction failed: " + sPackage, 0);
    }
    // Only an archive that was extracted is deleted: a file that is none stays.
    if (parameters.getProperty("clearpackage", "") == "true") ::unlink(sPackage.c_str());
    const VornString sBundleFile = sDirectory + "/bundle.xml";
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: derived bundle=|" << sBundleFile << "|";
    VornString sRelocation = sDirectory + "/relocation.xml";
    if (!sys::fileExists(sRelocation)) sRelocation.clear();
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: derived relocation=|" << sRelocation << "|";
    return sBundleFile;
}

VornString BundleLocation::makeExtractionDirectory(const VornString& sPackage) {
    VornCreateDirectory(BUNDLE_EXTRACT_PATH);
    char szDirectory[4096];
    const VornString sTemplate = VornString(BUNDLE_EXTRACT_PATH) + DIR_TEMPLATE;
    sTemplate.copy(szDirectory, sizeof szDirectory - 1);
    szDirectory[std::min(sTemplate.size(), sizeof szDirectory - 1)] = '\0';
    // The fixed template name in a world-writable directory could be anybody's: without a
    // fresh private directory nothing is extracted.
    if (::mkdtemp(szDirectory) == nullptr) {
        const int nErr = errno;
        VLOG(9) << "BundleApplicatorBase::processBundleParameters: mkdtemp returned null -errno :" << nErr;
        throw VornException("BundleApplicatorBase::processBaseParameters: extraction failed: " + sPackage, 0);
    }
    VornString sDirectory = szDirectory;
    // Held while this object lives, so that no other call takes it for a leftover.
    m_oExtractionDirectory = UpdateLeftovers::holdExtractionDirectory(sDirectory);
    if (!m_oExtractionDirectory.valid()) {
        VLOG(1) << "BundleApplicatorBase::processBundleParameters: the extraction directory |" << sDirectory
                << "| went away";
        throw VornException("BundleApplicatorBase::processBaseParameters: extraction failed: " + sPackage, 0);
    }
    return sDirectory;
}

VornString BundleLocation::fromDirectory(const VornProperties<VornString>& parameters,
                                         const VornString& sBundlePath, BAXMLDoc& oDoc) {
    VornString sDirectory;
    getAbsolutePath(sBundlePath, sDirectory, true);
    oDoc.bundlePath(sDirectory);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: bundlepath=|" << sDirectory << "|";

    const VornString sBundleName = parameters.getProperty("bundle");
    oDoc.bundleName(sBundleName);
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: bundle=|" << sBundleName << "|";
    const bool bHasSeparator = !sDirectory.empty() && (sDirectory.back() == '/' || sDirectory.back() == '\\');
    VornString sBundleFile = sDirectory + (bHasSeparator ? "" : "/") + sBundleName;
    getAbsolutePath(sBundleFile, sBundleFile, false);
    // The definition is a file of the bundle: a name that leads elsewhere names none.
    if (!isWithinDirectory(sBundleFile, sDirectory)) {
        VLOG(1) << "BundleApplicatorBase::processBundleParameters: the bundle definition |" << sBundleName
                << "| lies outside the bundle directory |" << sDirectory << "|";
        throw VornException(
            "BundleApplicatorBase::processBaseParameters: bundle definition outside the bundle directory",
            SMSTATUS_DEFINITION_MISSING);
    }

    VornString sRelocation;
    try {
        sRelocation = parameters.getProperty("relocation");
        if (!sys::fileExists(sRelocation)) sRelocation = sDirectory + sRelocation;
        getAbsolutePath(sRelocation, sRelocation, false);
    } catch (const VornException&) {
        sRelocation = sDirectory + "relocation.xml";
    }
    VLOG(9) << "BundleApplicatorBase::processBundleParameters: relocation=|" << sRelocation << "|";
    if (sys::fileExists(sRelocation)) {
        getAbsolutePath(sRelocation, sRelocation, false);
        oDoc.relocationFile(sRelocation);
    }
    return sBundleFile;
}
