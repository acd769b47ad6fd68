#pragma once

#include <libxml/xmlstring.h>

// Element names (for libxml2 node creation) and the XPath expressions that find them in the
// update log. Elements are found by path, never by position.
inline const xmlChar* const UPDATE_LOG_ROOT_ELEMENT = BAD_CAST "BundleLog";
inline const char* const UPDATE_LOG_ROOT_ELEMENT_XPATH = "/BundleLog";
inline const xmlChar* const UPDATE_LOG_SMSTATUS = BAD_CAST "SMStatus";
inline const char* const UPDATE_LOG_SMSTATUS_XPATH = "/BundleLog/SMStatus";
inline const xmlChar* const UPDATE_LOG_VALIDATION = BAD_CAST "Validation";
inline const char* const UPDATE_LOG_VALIDATION_XPATH = "/BundleLog/Validation";
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS = BAD_CAST "BundleSettings";
inline const char* const UPDATE_LOG_BUNDLESETTINGS_XPATH = "/BundleLog/BundleSettings";
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS_BUNDLE = BAD_CAST "Bundle";
inline const char* const UPDATE_LOG_BUNDLESETTINGS_BUNDLE_XPATH = "/BundleLog/BundleSettings/Bundle";
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS_USER = BAD_CAST "UserInfo";
inline const xmlChar* const UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE = BAD_CAST "BundlePackage";
inline const char* const UPDATE_LOG_BUNDLESETTINGS_BUNDLEPACKAGE_XPATH =
    "/BundleLog/BundleSettings/BundlePackage";
inline const xmlChar* const UPDATE_LOG_PROGRESS = BAD_CAST "Progress";
inline const char* const UPDATE_LOG_PROGRESS_XPATH = "/BundleLog/Progress";
inline const xmlChar* const UPDATE_LOG_REBOOTCOUNT = BAD_CAST "rebootCount";
inline const char* const UPDATE_LOG_REBOOTCOUNT_XPATH = "/BundleLog/rebootCount";
inline const xmlChar* const UPDATE_LOG_PACKAGE = BAD_CAST "Package";
inline const char* const UPDATE_LOG_PACKAGE_XPATH = "/BundleLog/Package";
// Children of Package: Status first, ExeCmd second, then any number of PkgLog.
inline const xmlChar* const UPDATE_LOG_STATUS = BAD_CAST "Status";
inline const xmlChar* const UPDATE_LOG_EXECMD = BAD_CAST "ExeCmd";
inline const xmlChar* const UPDATE_LOG_PACKAGE_LOG = BAD_CAST "PkgLog";
