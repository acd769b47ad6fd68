#pragma once

#include <cstdint>
#include <vector>

#include "vornsupt/VornString.h"

// The first OEM string of the maker's servers.
extern const char* const VornOEMName;

// Where the SMBIOS reader looks. Production code uses the defaults; tests point the reader at
// fixture images and directories.
struct SMBIOSSources {
    // Physical memory: the BIOS area holding the entry point, the table, the legacy identifier.
    VornSupport::VornString sMemoryDevice = "/dev/mem";
    // A device whose content starts with the entry point, followed by the structure table.
    VornSupport::VornString sSMBIOSDevice = "/dev/char/mem/smbios";
    // The kernel's copy of the entry point (smbios_entry_point) and of the table (DMI).
    VornSupport::VornString sDmiTablesDir = "/sys/firmware/dmi/tables";
};

// Bus/device lookup keys for GetDataWithMatchingBDF.
struct bdf_index {
    int bus;
    int deviceFunction;
    int bus_offset;
    int deviceFunction_offset;
};

// What GetDataWithMatchingBDF searches and what it fills in.
struct Data_Location {
    int structure_number;
    int offset_in_table;
    int offset2_in_table;
    // Filled with a new array (caller releases it with delete[]).
    char* string_in_table;
    int16_t data_holder;
};

// Reads the firmware's SMBIOS structure table and answers questions about the machine.
//
// The table is located through the entry point in the BIOS area of physical memory. When the
// memory device cannot be opened or mapped, or holds no valid entry point, the kernel's copy in
// the DMI tables directory is read instead. The object owns the table it holds (a mapping or a
// heap copy) and releases it in FreeRawBIOSTable() or its destructor.
//
// Nothing here throws. Every structure query stays inside the table: a structure whose
// formatted area or string set does not end inside the table, a formatted length under 4, or a
// missing end marker end the walk as "not found". Without a table every structure query fails.
class CSMBIOSInventory {
public:
    CSMBIOSInventory();
    explicit CSMBIOSInventory(const SMBIOSSources& oSources);
    virtual ~CSMBIOSInventory();
    CSMBIOSInventory(const CSMBIOSInventory&) = delete;
    CSMBIOSInventory& operator=(const CSMBIOSInventory&) = delete;

    // Locates and loads the table; true when a table is held afterwards.
    bool Initialize();
    // Both release any table held, then load one from the first source that yields a valid entry
    // point and table: the memory device, else the SMBIOS device, else the DMI tables directory.
    // Return true when a table is held afterwards.
    bool FetchRawBIOSTable();
    bool FetchRawBIOSTableLinux();
    // Releases the table; always true.
    bool FreeRawBIOSTable();

    // Finds instance `instance` (from 0) of structure type structNumber. On success structAddr
    // points at its first byte and structSize holds its formatted length. Type 127 is never found.
    bool getSMBIOSStruct(int* structSize, unsigned char** structAddr, int structNumber, int instance);
    // Copies data out of a structure into a new array that the caller releases with delete[]:
    // for type 208 the numBytes raw bytes at offset, followed by a zero byte (no copy, *pData
    // null, when they do not lie inside the formatted area); for type 11 string number `offset`;
    // for any other type the string whose number is the byte at offset. A missing string is "".
    // True whenever the structure was found; *pData is untouched when it was not.
    bool getDataFromTable(int structNumber, int offset, int numBytes, unsigned char** pData, int instance);
    // The token is listed in one of the calling-interface structures (type 212).
    bool findToken(unsigned short TokenVal);

    // Strings of the first instance of their structure: BIOS version and vendor (type 0), product
    // name and serial number (type 1), first OEM string (type 11). Empty when absent.
    VornSupport::VornString GetBiosVersion();
    VornSupport::VornString GetVendorName();
    VornSupport::VornString GetProductName();
    VornSupport::VornString GetSerialNumber();
    VornSupport::VornString GetOEMName();
    // Exact comparison of a NUL-terminated name with VornOEMName.
    bool IsVornSystem(unsigned char* OEMName);

    // Copies nLength bytes of physical memory at nOffset; false when they do not lie in one page
    // or the memory device cannot be read there.
    bool GetValueByOffset(unsigned long nOffset, unsigned int nLength, unsigned char* pBuffer);
    // The legacy system identifier in the BIOS area; 0 when it cannot be read.
    uint16_t GetSystemIdIntegerFromMemory();
    // The maker's system identifier; 0 when this is not one of the maker's servers or the table
    // cannot be read.
    uint16_t GetSystemIDInteger();
    // The identifiers above as "0x%02X" (one byte) or "0x%04X" (the word form); empty when they
    // cannot be read or this is not one of the maker's servers.
    VornSupport::VornString GetSystemIdFromMemory();
    VornSupport::VornString GetSystemID();
    // "major.minor" of the entry point last seen; "0.0" before any.
    VornSupport::VornString GetSMBIOSVersion();

    // Applies the AND and OR masks of token 0x5C (type 212) to CMOSEqEFIVarData(); false, with the
    // value unchanged, when the token is not listed.
    bool GetCMOSEqEFIVarData();
    unsigned char CMOSEqEFIVarData() const { return m_CMOSEqEFIVarData; }
    // The number of structures of that type in the table; 0 without a table.
    uint32_t GetDeviceCountMatchingStructNumber(unsigned int structNumber);
    // Finds the first structure of data_loc->structure_number whose bytes at the bus and
    // device/function offsets equal bfd_idx's values, and fills data_loc from it. False when none
    // matches; a structure too short for the offsets never matches.
    bool GetDataWithMatchingBDF(bdf_index* bfd_idx, Data_Location* data_loc);
    // Appends every OEM string of that instance of structure 11; true when it exists.
    bool getOEMStringsFromTable(std::vector<VornSupport::VornString>& oemStringData, int instance);
    // True when an OEM string of the first type 11 structure holds "26[1]"; loads the table first
    // when none is held.
    bool getNVMERAIDMode();

private:
    // Calls fnVisit(structure, formatted length) for each structure in table order until it
    // returns true (then true) or the walk ends at type 127, the table end or a structure that
    // does not lie wholly inside the table (then false).
    template <class F>
    bool walkTable(F fnVisit) const;
    // String nNumber of a structure that walkTable accepted; "" when absent.
    static const char* structString(const unsigned char* pStruct, int nSize, int nNumber);
    VornSupport::VornString getString(int structNumber, int offset);
    // The first 5-byte token entry of the type 212 structures with that token number.
    const unsigned char* findTokenEntry(unsigned short TokenVal);
    bool fetchFromMemoryDevice(int hMem);
    bool fetchFromSMBIOSDevice();
    bool fetchFromDmiTables();
    void setVersion(bool bSMBIOS3, unsigned char nMajor, unsigned char nMinor);

    unsigned char m_CMOSEqEFIVarData;
    unsigned char majorVersion;
    unsigned char minorVersion;
    bool isSMBIOS3;
    unsigned char* mRawBIOSTables;
    uint32_t mRawBIOSTableLength;
    bool mIsESXI;
    void* mVirtualMapAddress;
    uint32_t mVirtualMapNumBytes;

    SMBIOSSources m_oSources;
    // The table when it was read into memory (SMBIOS device or DMI tables) rather than mapped.
    std::vector<unsigned char> m_oTableCopy;
};
