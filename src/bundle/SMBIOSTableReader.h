#pragma once

#include <sys/types.h>

#include "bundle/SMBIOSSources.h"
#include "vornsupt/VornString.h"

class SMBIOSTable;
struct SMBIOSEntryPoint;

// Finds and reads the firmware's SMBIOS structure table.
//
// The table is located through the entry point in the BIOS area of physical memory (the memory
// device). When that device cannot be opened, the SMBIOS device is read instead (and from then
// on only it); when neither yields a valid entry point and table, the kernel's copy in the DMI
// tables directory. Nothing here throws.
class SMBIOSTableReader {
public:
    explicit SMBIOSTableReader(const SMBIOSSources& oSources) : m_oSources(oSources) {}

    // Replaces oTable with the table of the first source that yields one (empty when none does)
    // and returns the path of that source, "" when none.
    VornSupport::VornString read(SMBIOSTable& oTable);
    // "major.minor" of the entry point last seen by read(), also of one then rejected; "0.0"
    // before any.
    VornSupport::VornString version() const;
    // Copies nLength bytes of physical memory at nOffset; false when they do not lie in one page
    // or the memory device cannot be read there.
    bool readPhysicalMemory(unsigned long nOffset, unsigned int nLength, unsigned char* pBuffer) const;

    const SMBIOSSources& sources() const { return m_oSources; }

private:
    bool fromMemoryDevice(int hMem, SMBIOSTable& oTable);
    bool fromSMBIOSDevice(SMBIOSTable& oTable);
    bool fromDmiTables(SMBIOSTable& oTable);
    // The entry point in the nRead bytes read at p (none when nRead is not positive); true when it
    // is valid. The version of one with an anchor is kept either way.
    bool readEntryPoint(const unsigned char* p, ssize_t nRead, bool bCheckSum, SMBIOSEntryPoint& oEntry);
    void setVersion(unsigned char nMajor, unsigned char nMinor);

    SMBIOSSources m_oSources;
    // The SMBIOS device was found: the memory device is not tried again.
    bool m_bDeviceOnly = false;
    unsigned char m_nMajor = 0;
    unsigned char m_nMinor = 0;
};
