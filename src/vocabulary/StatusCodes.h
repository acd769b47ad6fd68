#pragma once

// Overall status codes of an update, stored in the update log's SMStatus element and used as the
// codes of VornException; with kSMStatusTable below, their texts, severities and meanings. The
// library and the launcher both read them from here. Header only, no dependencies.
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

// What a status means for the caller, as the launcher turns it into its exit code.
enum class SMStatusOutcome {
    eSuccess,         // everything was applied
    eRebootRequired,  // applied, or the rest runs, once the machine restarts or is power cycled
    eInProgress,      // refused: another update runs or waits for its resume
    eNotApplied,      // nothing failed, but the bundle or some packages were not applied
    eFailed,          // something failed, or the outcome is uncertain
};

// One status code: the text stored in SMStatus, its severity (the values of
// BAXMLDoc::c_Severity), its outcome, and whether packages still wait for a restart of the machine
// (a power cycle is not a restart).
struct SMStatusInfo {
    int nCode;
    const char* pszMessage;
    int nSeverity;
    SMStatusOutcome eOutcome;
    bool bRebootPending;
};

namespace smstatus_detail {
// Severities, as BAXMLDoc::c_Severity numbers them.
constexpr int kOther = 0;
constexpr int kUnknown = 1;
constexpr int kOK = 2;
constexpr int kNonCritical = 3;
constexpr int kCritical = 4;
constexpr int kNonRecoverable = 5;
inline constexpr char kResumeRequiredText[] =
    "Not all update packages executed.  System reboot required, and update resumed, to execute remaining update packages.";
}  // namespace smstatus_detail

inline constexpr SMStatusInfo kSMStatusTable[] = {
    // clang-format off
    {SMSTATUS_SUCCESS, "", smstatus_detail::kOK, SMStatusOutcome::eSuccess, false},
    {SMSTATUS_PACKAGE_FAILED, "Update Package failed during execution.", smstatus_detail::kNonRecoverable, SMStatusOutcome::eFailed, false},
    {SMSTATUS_REBOOT_REQUIRED, "All update packages executed successfully.  System reboot required for updates to be applied.", smstatus_detail::kNonCritical, SMStatusOutcome::eRebootRequired, true},
    {SMSTATUS_RESUME_REQUIRED, smstatus_detail::kResumeRequiredText, smstatus_detail::kNonCritical, SMStatusOutcome::eRebootRequired, true},
    {SMSTATUS_PACKAGE_MISSING, "Bundle references a missing update package.  Bundle not executed.", smstatus_detail::kCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_NOT_APPLICABLE, "Bundle does not apply to the current OS or system.  Bundle not executed.", smstatus_detail::kNonCritical, SMStatusOutcome::eNotApplied, false},
    {SMSTATUS_UPDATE_IN_PROGRESS, "System update is in progress.", smstatus_detail::kCritical, SMStatusOutcome::eInProgress, false},
    {SMSTATUS_RESUME_REQUIRED_ALT, smstatus_detail::kResumeRequiredText, smstatus_detail::kNonCritical, SMStatusOutcome::eRebootRequired, true},
    {SMSTATUS_UNKNOWN_EXCEPTION, "Unknown exception occurred during system update.", smstatus_detail::kCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_NO_UPDATE_IN_PROGRESS, "Unable to resume system update, or retrieve progress.  No system update is in progress.", smstatus_detail::kOther, SMStatusOutcome::eNotApplied, false},
    {SMSTATUS_DEFINITION_MISSING, "Definition file bundle.xml missing for package.", smstatus_detail::kCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_REBOOTING, "All update packages executed successfully.  System reboot required for updates to be applied.  Rebooting the system automatically.", smstatus_detail::kNonCritical, SMStatusOutcome::eRebootRequired, true},
    {SMSTATUS_RESUME_REBOOTING, "Not all update packages executed.  System reboot required, and update resumed, to execute remaining update packages.  Rebooting the system automatically.", smstatus_detail::kCritical, SMStatusOutcome::eRebootRequired, true},
    {SMSTATUS_REBOOT_WITH_FAILURES, "One or more Update Packages require a reboot, but one or more other packages failed during execution.", smstatus_detail::kUnknown, SMStatusOutcome::eFailed, true},
    {SMSTATUS_CONTINUED_AFTER_FAILURE, "One or more Update Packages failed during execution, but the update continued running to the end.", smstatus_detail::kNonRecoverable, SMStatusOutcome::eFailed, false},
    {SMSTATUS_MSI_ENGINE_MISSING, "MSI engine upgrade is needed, but the upgrade package was not provided.", smstatus_detail::kCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_PACKAGES_SKIPPED, "One or more Update Packages within the System Update Set were skipped. This could be because the package was an MSI Installation, and MSI's are allowed only when deploying Zetadmin to a target system.", smstatus_detail::kNonCritical, SMStatusOutcome::eNotApplied, false},
    {SMSTATUS_PACKAGES_NOT_APPLIED, "One or more Update Packages within the System Update Set was not applied.", smstatus_detail::kNonCritical, SMStatusOutcome::eNotApplied, false},
    {SMSTATUS_RESUME_FAILED, "Unable to resume update after reboot.", smstatus_detail::kCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_MAY_NOT_HAVE_APPLIED, "One or more Update Packages in the System Update Set may not have applied.", smstatus_detail::kCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_MAY_HAVE_APPLIED, "All the Update Packages within the System Update Set may have applied successfully.", smstatus_detail::kNonCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_SIGNATURE_FAILED, "Update Packages failed the signature verification.", smstatus_detail::kCritical, SMStatusOutcome::eFailed, false},
    {SMSTATUS_POWER_CYCLE_REQUIRED, "All the update Packages applied successfully. Container Power Cycle is required for update.", smstatus_detail::kNonCritical, SMStatusOutcome::eRebootRequired, false},
    // clang-format on
};

// The entry of nCode, or null for a code without one.
constexpr const SMStatusInfo* findSMStatus(int nCode) {
    for (const SMStatusInfo& oInfo : kSMStatusTable) {
        if (oInfo.nCode == nCode) return &oInfo;
    }
    return nullptr;
}

// The code of a VornException raised when libxml2 cannot allocate a node while building XML.
constexpr int kXMLAllocationFailure = 272;
