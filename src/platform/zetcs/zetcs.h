#pragma once

#include <stdint.h>
#include <wchar.h>

// The host's character type for texts handed across the C entry points.
typedef char astring;

#ifdef __cplusplus
extern "C" {
#endif

// Appends one record to the host's command log. Returns 0 when the record was accepted.
int KPSAppendToCmdLog(uint32_t nCommandId, const astring* pszUserInfo, const astring* pszSource,
                      const astring* pszTitle, int nRecordType);

// Converts zero-terminated UCS-4 text to zero-terminated UTF-8.
// With pszOut null, stores in *pnSize the bytes needed, terminating zero included. With a
// buffer, *pnSize is its size; writes the text and returns non-zero when it does not fit.
// Code points above U+10FFFF and surrogates are encoded as U+FFFD. Returns 0 on success.
int KPSUCS4StrToUTF8Str(astring* pszOut, uint32_t* pnSize, const wchar_t* pszIn);

#ifdef __cplusplus
}
#endif
