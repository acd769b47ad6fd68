#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>

#include "package/ResumeRules.h"
#include "vocabulary/PackageKinds.h"
#include "vornsupt/VornString.h"
#include "xmllog/baTristateBool.h"

class BAXMLDoc;
class BundlePackage;

// What one kind of package is to the library: how it is made, fresh from bundle.xml or resumed
// from its log entry, what a resume does with the result stored in its entry, and how its records
// name it. Which kind a package is follows from its type or file name (packageKindOf); everything
// else that differs between kinds is the kind's run() hook.
struct PackageKindRules {
    PackageKind eKind;
    // The kind's name in the records of making a package ("Package is XUP").
    const char* pszName;
    // How the kind's records of the run name the class and the package: "BundlePackageXUP" and
    // "XUP" give "BundlePackageXUP::execute: XUP missing".
    const char* pszLabel;
    const char* pszNoun;
    // The level of the kind's verbose records of the run.
    int nVerboseLevel;
    // What a resume does with a complete entry, by its stored result; eDone for a result not listed.
    const ResumeRule* pResumeRules;
    size_t nResumeRules;
    // A resumed skipped entry reports 3087; otherwise it is an invalid code path and reports 0.
    bool bSkipsPackages;
    // The results whose status the kind reports (packageResultStatus); any other result counts as
    // success. Null: every result.
    const int* pReportedResults;
    size_t nReportedResults;
    std::unique_ptr<BundlePackage> (*fnFresh)(BAXMLDoc& oDoc, const VornSupport::VornString& sReleaseID,
                                              const VornSupport::VornString& sPath,
                                              const VornSupport::VornString& sType,
                                              const VornSupport::VornString& sInstParms,
                                              baTristateBool eUpdateOnly);
    std::unique_ptr<BundlePackage> (*fnResumed)(BAXMLDoc& oDoc, xmlNodePtr pNode);

    // The step for a complete entry with result nCode.
    ResumeStep resumeStep(int nCode) const;
    // Whether the kind reports the status of result nCode; any other result counts as success.
    bool reports(int nCode) const;
    // The status a package of this kind reports for result nCode.
    int status(int nCode) const;
};

// The row of eKind.
const PackageKindRules& packageKindRules(PackageKind eKind);

// The one map from a package result to the status it reports, with the words a package's record
// uses for it ("XUP requires reboot"; none for a result reported silently). A result not listed
// is success.
struct PackageResultStatus {
    int nCode;
    int nStatus;
    const char* pszWhat;
};
// The row of nCode; null for a result that is success.
const PackageResultStatus* findPackageResultStatus(int nCode);
// The status of result nCode: 0 when the map does not list it.
int packageResultStatus(int nCode);
