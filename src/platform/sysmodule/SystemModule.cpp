// The system module: the functions of libarchive and libsystemd that kivo uses, handed to the
// support library as one table (SystemModuleApi.h).
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include "sysmodule/SystemModuleApi.h"

extern "C" __attribute__((visibility("default"))) const KivoSystemApi* kivo_system_api_v1(void) {
    static const KivoSystemApi oApi = {
        KIVO_SYSTEM_API_VERSION,   sd_journal_sendv,
        archive_read_new,          archive_read_support_format_zip,
        archive_read_open_fd,      archive_read_next_header,
        archive_read_data_block,   archive_read_free,
        archive_error_string,      archive_entry_pathname,
        archive_entry_hardlink,    archive_entry_filetype,
        archive_entry_perm,        archive_entry_size,
        archive_entry_size_is_set,
    };
    return &oApi;
}
