#pragma once

// The interface between kivo's support library and its system module (kivo-system.so in kivo's
// private library directory). The module links the system libraries that only some calls need:
// libarchive (zipped bundles) and libsystemd (records for the journal), so that a call that needs
// neither does not map them and the libraries they bring at every start. The module passes the
// libraries' own functions on; their types are the libraries' own.

#include <archive.h>
#include <archive_entry.h>
#include <sys/uio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_SYSTEM_API_VERSION 1u
#define KIVO_SYSTEM_API_SYMBOL "kivo_system_api_v1"

typedef struct KivoSystemApi {
    unsigned nVersion;
    // sd_journal_sendv.
    int (*journalSendv)(const struct iovec* pVector, int nCount);
    // libarchive's reading functions of the same names (archive_...).
    struct archive* (*readNew)(void);
    int (*readSupportFormatZip)(struct archive* pArchive);
    int (*readOpenFd)(struct archive* pArchive, int hFd, size_t nBlockSize);
    int (*readNextHeader)(struct archive* pArchive, struct archive_entry** ppEntry);
    int (*readDataBlock)(struct archive* pArchive, const void** ppBlock, size_t* pnSize,
                         la_int64_t* pnOffset);
    int (*readFree)(struct archive* pArchive);
    const char* (*errorString)(struct archive* pArchive);
    const char* (*entryPathname)(struct archive_entry* pEntry);
    const char* (*entryHardlink)(struct archive_entry* pEntry);
    __LA_MODE_T (*entryFiletype)(struct archive_entry* pEntry);
    __LA_MODE_T (*entryPerm)(struct archive_entry* pEntry);
    la_int64_t (*entrySize)(struct archive_entry* pEntry);
    int (*entrySizeIsSet)(struct archive_entry* pEntry);
} KivoSystemApi;

typedef const KivoSystemApi* (*KivoSystemApiFunction)(void);

#ifdef __cplusplus
}
#endif
