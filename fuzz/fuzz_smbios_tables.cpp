// The input as the kernel's copy of the SMBIOS structure table, behind a valid 3.x entry point
// that gives its length: every query must stay inside the table. The memory and SMBIOS devices
// point into the private directory where nothing exists, so only the DMI copy is ever read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzTempDir.h"
#include "bundle/CSMBIOSInventory.h"
#include "smbios/SMBIOSImageBuilder.h"
#include "vornsupt/VornString.h"

namespace {

// A few lookups on system-slot-like structures, and offsets at and beyond the edges of any
// formatted area.
void queryBDF(CSMBIOSInventory& oInventory, const uint8_t* pData, size_t nSize) {
    const int aOffsets[] = {-1, 0, 3, 4, 0x0E, 0x10, 0xFE, 0xFF, 0x100};
    const int nBus = nSize > 0 ? pData[nSize - 1] : 0;
    const int nDevFn = nSize > 1 ? pData[nSize - 2] : 0;
    for (const int nStruct : {9, 41, 208}) {
        for (const int nOffset : aOffsets) {
            bdf_index oIndex{nBus, nDevFn, nOffset, nOffset == 0x0E ? 0x10 : nOffset};
            Data_Location oLocation{nStruct, nOffset, nOffset == 0x0E ? 0x04 : nOffset, nullptr, 0};
            if (oInventory.GetDataWithMatchingBDF(&oIndex, &oLocation)) {
                const std::unique_ptr<char[]> pText(oLocation.string_in_table);
            }
        }
    }
}

void queryTableData(CSMBIOSInventory& oInventory) {
    for (const int nStruct : {0, 1, 11, 208}) {
        for (const int nOffset : {0, 4, 5, 6, 8, 0x20, 0xFF}) {
            for (const int nBytes : {1, 2, 0x40}) {
                unsigned char* pData = nullptr;
                oInventory.getDataFromTable(nStruct, nOffset, nBytes, &pData, 0);
                const std::unique_ptr<unsigned char[]> pOwned(pData);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const FuzzTempDir oDir;
    const smbios_fixture::Bytes oEntry =
        smbios_fixture::entryPoint3(3, 2, smbios_fixture::kTableAddress, static_cast<uint32_t>(nSize));
    oDir.write("smbios_entry_point", oEntry.data(), oEntry.size());
    oDir.write("DMI", pData, nSize);

    SMBIOSSources oSources;
    oSources.sMemoryDevice = oDir.path() + "/no-such-mem";
    oSources.sSMBIOSDevice = oDir.path() + "/no-such-smbios";
    oSources.sDmiTablesDir = oDir.path();
    CSMBIOSInventory oInventory(oSources);
    if (!oInventory.Initialize()) return 0;

    oInventory.GetSystemIDInteger();
    oInventory.GetSystemID();
    oInventory.GetSMBIOSVersion();
    oInventory.GetBiosVersion();
    oInventory.GetVendorName();
    oInventory.GetProductName();
    oInventory.GetSerialNumber();
    oInventory.GetOEMName();
    oInventory.GetCMOSEqEFIVarData();
    oInventory.getNVMERAIDMode();
    for (const unsigned short nToken : {0x0000, 0x005C, 0x0237, 0xFFFF}) oInventory.findToken(nToken);
    for (const unsigned int nStruct : {0u, 1u, 11u, 127u, 208u, 212u, 255u, 256u})
        oInventory.GetDeviceCountMatchingStructNumber(nStruct);
    for (int nInstance = -1; nInstance < 3; ++nInstance) {
        std::vector<VornSupport::VornString> oStrings;
        oInventory.getOEMStringsFromTable(oStrings, nInstance);
        int nStructSize = 0;
        unsigned char* pStruct = nullptr;
        oInventory.getSMBIOSStruct(&nStructSize, &pStruct, 212, nInstance);
    }
    queryTableData(oInventory);
    queryBDF(oInventory, pData, nSize);
    return 0;
}
