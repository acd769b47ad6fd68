#include "bundle/BundleStatusFolder.h"

#include <syslog.h>

#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornLogging.h"

bool BundleStatusFolder::fold(int nCode, const std::function<bool()>& fnContinueOnFailure) {
    switch (nCode) {
        case SMSTATUS_PACKAGE_FAILED:
            VLOG(1) << "Bundle::execute: package failed";
            if (m_bReboot) {
                m_nStatus = SMSTATUS_REBOOT_WITH_FAILURES;
            } else if (fnContinueOnFailure()) {
                m_nStatus = SMSTATUS_CONTINUED_AFTER_FAILURE;
            } else {
                m_nStatus = SMSTATUS_PACKAGE_FAILED;
            }
            return true;
        case SMSTATUS_REBOOT_REQUIRED:
            // Routine: packages ask for a restart all the time; in the OS log it is no error.
            VLOG_PRIORITY(1, LOG_NOTICE) << "Bundle::execute: package requires reboot before complete";
            if (m_nStatus == SMSTATUS_CONTINUED_AFTER_FAILURE || m_nStatus == SMSTATUS_SIGNATURE_FAILED) {
                m_nStatus = SMSTATUS_REBOOT_WITH_FAILURES;
            } else if (m_nStatus != SMSTATUS_RESUME_REQUIRED && m_nStatus != SMSTATUS_REBOOT_WITH_FAILURES) {
                m_nStatus = SMSTATUS_REBOOT_REQUIRED;
            }
            m_bReboot = true;
            return false;
        case SMSTATUS_RESUME_REQUIRED:
            VLOG_PRIORITY(1, LOG_NOTICE) << "Bundle::execute: package requires restart before complete";
            if (m_nStatus == SMSTATUS_REBOOT_WITH_FAILURES || m_nStatus == SMSTATUS_CONTINUED_AFTER_FAILURE ||
                m_nStatus == SMSTATUS_SIGNATURE_FAILED) {
                m_nStatus = SMSTATUS_REBOOT_WITH_FAILURES;
            } else {
                m_nStatus = SMSTATUS_RESUME_REQUIRED;
            }
            m_bReboot = true;
            return false;
        case SMSTATUS_MSI_ENGINE_MISSING:
        case SMSTATUS_PACKAGES_SKIPPED:
            switch (m_nStatus) {
                case SMSTATUS_PACKAGE_FAILED:
                case SMSTATUS_REBOOT_REQUIRED:
                case SMSTATUS_RESUME_REQUIRED:
                case SMSTATUS_REBOOT_WITH_FAILURES:
                case SMSTATUS_CONTINUED_AFTER_FAILURE:
                case SMSTATUS_SIGNATURE_FAILED:
                    break;
                default:
                    m_nStatus = nCode;
            }
            return true;
        case SMSTATUS_PACKAGES_NOT_APPLIED:
        case SMSTATUS_SIGNATURE_FAILED:
        case SMSTATUS_POWER_CYCLE_REQUIRED:
            // A failure recorded before stands: these codes must not turn it into "applied".
            if (!failureRecorded()) m_nStatus = nCode;
            return false;
        default:
            return true;
    }
}

bool BundleStatusFolder::failureRecorded() const {
    return m_nStatus == SMSTATUS_PACKAGE_FAILED || m_nStatus == SMSTATUS_REBOOT_WITH_FAILURES ||
           m_nStatus == SMSTATUS_CONTINUED_AFTER_FAILURE || m_nStatus == SMSTATUS_SIGNATURE_FAILED;
}
