#pragma once

#include <cstdint>

#include "bundle/SMBIOSSources.h"
#include "bundle/SMBIOSTable.h"
#include "bundle/SMBIOSTableReader.h"
#include "vornsupt/VornString.h"

// The first OEM string of the maker's servers.
extern const char* const VornOEMName;

// What the bundle asks of the machine's firmware tables: which of the maker's systems this is.
//
// The table is read by SMBIOSTableReader (the sources it tries, in order, are described there) and
// walked by SMBIOSStructureWalk, which never reads outside it. The object owns the table it holds
// and releases it in FreeRawBIOSTable() or its destructor. Nothing here throws.
class CSMBIOSInventory {
public:
    CSMBIOSInventory();
    explicit CSMBIOSInventory(const SMBIOSSources& oSources);
    virtual ~CSMBIOSInventory();
    CSMBIOSInventory(const CSMBIOSInventory&) = delete;
    CSMBIOSInventory& operator=(const CSMBIOSInventory&) = delete;

    // Locates and loads the table; true when a table is held afterwards.
    bool Initialize();
    // Both release any table held, then load one and log where it came from. Return true when a
    // table is held afterwards.
    bool FetchRawBIOSTable();
    bool FetchRawBIOSTableLinux();
    // Releases the table; always true.
    bool FreeRawBIOSTable();

    // The maker's system identifier: the byte at offset 6 of structure 208, or its word at offset 8
    // when that byte is 0xFE; without structure 208 the legacy identifier in the BIOS area of
    // physical memory (the byte at 0xFE845, or the word at 0xFE840 when that byte is 0 or 0xFE).
    // 0 when the first OEM string is not VornOEMName, a structure is too short for the field, or
    // no table is held.
    uint16_t GetSystemIDInteger();
    // "major.minor" of the entry point last seen; "0.0" before any.
    VornSupport::VornString GetSMBIOSVersion();

private:
    uint16_t systemIdFromLegacyMemory() const;

    SMBIOSTableReader m_oReader;
    SMBIOSTable m_oTable;
};
