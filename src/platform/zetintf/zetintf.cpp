#include "zetintf/zetintf.h"

#include <syslog.h>

// The stand-in has no consumers to deliver to: it records each message in the OS log.
int VornNNNotify(const char* pszMessage, VornNNNotification* pNotification) {
    const char* pszData =
        pNotification != nullptr && pNotification->m_pszData != nullptr ? pNotification->m_pszData : "";
    syslog(LOG_USER | LOG_INFO, "zetintf: VornNNNotify: message = |%s|, data = |%s|",
           pszMessage != nullptr ? pszMessage : "", pszData);
    return 0;
}
