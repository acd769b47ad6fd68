#pragma once

// Overall status codes of an update, stored in the update log's SMStatus element and used as the
// codes of VornException. Messages and severities: BAXMLDoc::SMStatusString and
// BAXMLDoc::SMStatusSeverity.
constexpr int SMSTATUS_SUCCESS = 0;
constexpr int SMSTATUS_PACKAGE_FAILED = 3072;
constexpr int SMSTATUS_REBOOT_REQUIRED = 3073;
constexpr int SMSTATUS_RESUME_REQUIRED = 3074;
constexpr int SMSTATUS_PACKAGE_MISSING = 3075;
constexpr int SMSTATUS_NOT_APPLICABLE = 3076;
constexpr int SMSTATUS_UPDATE_IN_PROGRESS = 3077;
constexpr int SMSTATUS_RESUME_REQUIRED_ALT = 3078;
constexpr int SMSTATUS_UNKNOWN_EXCEPTION = 3079;
constexpr int SMSTATUS_NO_UPDATE_IN_PROGRESS = 3080;
constexpr int SMSTATUS_DEFINITION_MISSING = 3081;
constexpr int SMSTATUS_REBOOTING = 3082;
constexpr int SMSTATUS_RESUME_REBOOTING = 3083;
constexpr int SMSTATUS_REBOOT_WITH_FAILURES = 3084;
constexpr int SMSTATUS_CONTINUED_AFTER_FAILURE = 3085;
constexpr int SMSTATUS_MSI_ENGINE_MISSING = 3086;
constexpr int SMSTATUS_PACKAGES_SKIPPED = 3087;
constexpr int SMSTATUS_PACKAGES_NOT_APPLIED = 3088;
constexpr int SMSTATUS_RESUME_FAILED = 3089;
constexpr int SMSTATUS_MAY_NOT_HAVE_APPLIED = 3090;
constexpr int SMSTATUS_MAY_HAVE_APPLIED = 3091;
constexpr int SMSTATUS_SIGNATURE_FAILED = 3092;
constexpr int SMSTATUS_POWER_CYCLE_REQUIRED = 3093;

// The code of a VornException raised when libxml2 cannot allocate a node while building XML.
constexpr int kXMLAllocationFailure = 272;
