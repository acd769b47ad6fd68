// The input as the kernel's copy of the SMBIOS structure table, behind a valid 3.x entry point
// that gives its length: the walk and the identifier lookup must stay inside the table. The memory
// and SMBIOS devices point into the private directory where nothing exists, so only the DMI copy is
// ever read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzTempDir.h"
#include "bundle/CSMBIOSInventory.h"
#include "bundle/SMBIOSStructureWalk.h"
#include "bundle/SMBIOSTable.h"
#include "bundle/SMBIOSTableReader.h"
#include "smbios/SMBIOSImageBuilder.h"

namespace {

// Every string of every structure the walk accepts, and one past the last.
void readEveryString(const SMBIOSTable& oTable) {
    size_t nTotal = 0;
    SMBIOSStructureWalk(oTable).forEach([&](const SMBIOSStructureWalk::Structure& oStructure) {
        for (int nString = 0; nString <= 256; ++nString) {
            const char* pszText = oStructure.string(nString);
            if (*pszText == '\0' && nString > 0) break;
            nTotal += std::strlen(pszText);
        }
        return false;
    });
    static_cast<void>(nTotal);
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
    oInventory.GetSMBIOSVersion();

    SMBIOSTable oTable;
    SMBIOSTableReader(oSources).read(oTable);
    readEveryString(oTable);
    for (const int nType : {0, 1, 11, 127, 208, 212, 255}) {
        for (int nInstance = -1; nInstance < 3; ++nInstance) {
            SMBIOSStructureWalk::Structure oFound;
            SMBIOSStructureWalk(oTable).find(nType, nInstance, oFound);
        }
    }
    return 0;
}
