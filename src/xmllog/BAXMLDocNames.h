/*
 * Gives the code that edits the log two kinds of constant for its elements: a name, to create a
 * node or compare against one, and an absolute path that finds it. The names come from the
 * vocabulary while the paths are spelled out as literals, so renaming an element means changing
 * both; otherwise a node would be created under one name and searched for under another.
 */
#pragma once

#include <libxml/xmlstring.h>

#include "vocabulary/LogNames.h"

// The vocabulary's element names as libxml2 creates nodes with them, and the XPath expressions that
// find them in the update log. Elements are found by path, never by position.
inline const xmlChar* const UPDATE_LOG_ROOT_ELEMENT = BAD_CAST kivo_log::kRootElement;
inline const char* const UPDATE_LOG_ROOT_ELEMENT_XPATH = "/BundleLog";
inline const xmlChar* const UPDATE_LOG_SMSTATUS = BAD_CAST kivo_log::kSMStatusElement;
inline const char* const UPDATE_LOG_SMSTATUS_XPATH = "/BundleLog/SMStatus";
inline const xmlChar* const UPDATE_LOG_VALIDATION = BAD_CAST kivo_log::kValidationElement;
inline const char* const UPDATE_LOG_VALIDATION_XPATH = "/BundleLog/Validation";
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS = BAD_CAST kivo_log::kBundleSettingsElement;
inline const char* const UPDATE_LOG_BUNDLESETTINGS_XPATH = "/BundleLog/BundleSettings";
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS_BUNDLE = BAD_CAST kivo_log::kBundleElement;
inline const char* const UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH = "/BundleLog/BundleSettings/Bundle";
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS_USER = BAD_CAST kivo_log::kUserInfoElement;
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE =
    BAD_CAST kivo_log::kBundlePackageElement;
inline const char* const UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH =
    "/BundleLog/BundleSettings/BundlePackage";
inline const xmlChar* const UPDATE_LOG_PROGRESS = BAD_CAST kivo_log::kProgressElement;
inline const char* const UPDATE_LOG_PROGRESS_XPATH = "/BundleLog/Progress";
inline const xmlChar* const UPDATE_LOG_REBOOTCOUNT = BAD_CAST kivo_log::kRebootCountElement;
inline const char* const UPDATE_LOG_REBOOTCOUNT_XPATH = "/BundleLog/rebootCount";
inline const xmlChar* const UPDATE_LOG_SIGNED_BUNDLE = BAD_CAST kivo_log::kSignedBundleElement;
inline const char* const UPDATE_LOG_SIGNED_BUNDLE_XPATH = "/BundleLog/SignedBundle";
inline const xmlChar* const UPDATE_LOG_PACKAGE = BAD_CAST kivo_log::kPackageElement;
// Matches every Package of the log, so a first-node lookup with it gives the one that comes first
// in document order.
inline const char* const UPDATE_LOG_PACKAGE_XPATH = "/BundleLog/Package";
// Children of Package: Status first, ExeCmd second, then any number of PkgLog.
inline const xmlChar* const UPDATE_LOG_STATUS = BAD_CAST kivo_log::kStatusElement;
// No path is given for the children of Package: one would match those of all packages.
// BAXMLPackageNode finds Status and ExeCmd by walking the children of its own element.
inline const xmlChar* const UPDATE_LOG_EXECMD = BAD_CAST kivo_log::kExeCmdElement;
inline const xmlChar* const UPDATE_LOG_PACKAGE_LOG = BAD_CAST kivo_log::kPackageLogElement;
