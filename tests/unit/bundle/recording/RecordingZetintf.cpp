// Test build of the notification library libzetintf.so.3: records every message with its record.
#include <string>

#include "RecordFile.h"
#include "zetintf/zetintf.h"

int VornNNNotify(const char* pszMessage, VornNNNotification* pNotification) {
    if (pNotification == nullptr) {
        recording::append({"VornNNNotify", recording::escape(pszMessage), "(no record)"});
        return 0;
    }
    recording::append(
        {"VornNNNotify", recording::escape(pszMessage), recording::escape(pNotification->m_pszData),
         pNotification->m_pData == nullptr ? "null" : "set", std::to_string(pNotification->m_nDataLength),
         pNotification->m_pContext == nullptr ? "null" : "set"});
    return 0;
}
