#pragma once

#include "vornsupt/VornString.h"

namespace VornSupport {

// Writes one record to the system's log. When the systemd journal listens, the record goes there
// with MESSAGE, PRIORITY, SYSLOG_IDENTIFIER and this thread's VornLogField fields; otherwise it
// goes to syslog (facility user) as sSyslogText. nPriority is a syslog priority (LOG_ERR, ...).
// Failures are not reported: the OS log is never a reason for an operation to fail.
void VornOSLogWrite(int nPriority, const char* pszIdentifier, const VornString& sMessage,
                    const VornString& sSyslogText);

}  // namespace VornSupport
