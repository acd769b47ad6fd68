#pragma once

#include <stdint.h>

// The notification library, loaded at run time from kivo's private library directory.
#define ZETINTF_LIBRARY_NAME "libzetintf.so.3"
#define ZETINTF_ENTRY_POINT "VornNNNotify"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _VornNNNotification {
    const char* m_pszData;
    void* m_pData;
    int64_t m_nDataLength;
    void* m_pContext;
} VornNNNotification;

typedef int (*VornNNNotifyFunction)(const char* pszMessage, VornNNNotification* pNotification);

// Delivers one named message with its data record to the consumers. Returns 0 when accepted.
int VornNNNotify(const char* pszMessage, VornNNNotification* pNotification);

#ifdef __cplusplus
}
#endif
