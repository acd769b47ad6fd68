#include "bundle/CSMBIOSInventory.h"

#include <cstring>

#include "bundle/SMBIOSBytes.h"
#include "bundle/SMBIOSStructureWalk.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const VornOEMName = "Vorn System";

namespace {

constexpr unsigned long kLegacyIdByte = 0xFE845;
constexpr unsigned long kLegacyIdWord = 0xFE840;
constexpr int kOEMStrings = 11;
constexpr int kVendorSystemId = 208;

}  // namespace

CSMBIOSInventory::CSMBIOSInventory() : CSMBIOSInventory(SMBIOSSources()) {}

CSMBIOSInventory::CSMBIOSInventory(const SMBIOSSources& oSources) : m_oReader(oSources) {}

CSMBIOSInventory::~CSMBIOSInventory() = default;

bool CSMBIOSInventory::Initialize() { return FetchRawBIOSTable(); }

bool CSMBIOSInventory::FetchRawBIOSTable() { return FetchRawBIOSTableLinux(); }

bool CSMBIOSInventory::FetchRawBIOSTableLinux() {
    const VornString sSource = m_oReader.read(m_oTable);
    if (sSource.empty()) {
        VLOG(4) << "CSMBIOSInventory::FetchRawBIOSTableLinux: no SMBIOS table found in |"
                << m_oReader.sources().sMemoryDevice << "| or |" << m_oReader.sources().sDmiTablesDir << "|";
        return false;
    }
    VLOG(4) << "CSMBIOSInventory::FetchRawBIOSTableLinux: SMBIOS " << GetSMBIOSVersion() << " table of "
            << m_oTable.size() << " bytes read from |" << sSource << "|";
    return true;
}

bool CSMBIOSInventory::FreeRawBIOSTable() {
    m_oTable.reset();
    return true;
}

VornString CSMBIOSInventory::GetSMBIOSVersion() { return m_oReader.version(); }

uint16_t CSMBIOSInventory::systemIdFromLegacyMemory() const {
    unsigned char nByte = 0;
    if (!m_oReader.readPhysicalMemory(kLegacyIdByte, 1, &nByte)) return 0;
    if (nByte != 0xFE && nByte != 0) return nByte;
    unsigned char aWord[2] = {0, 0};
    if (!m_oReader.readPhysicalMemory(kLegacyIdWord, 2, aWord)) return 0;
    return smbios_bytes::word(aWord);
}

uint16_t CSMBIOSInventory::GetSystemIDInteger() {
    const SMBIOSStructureWalk oWalk(m_oTable);
    SMBIOSStructureWalk::Structure oStructure;
    if (!oWalk.find(kOEMStrings, 0, oStructure) || std::strcmp(oStructure.string(1), VornOEMName) != 0) {
        return 0;
    }
    if (!oWalk.find(kVendorSystemId, 0, oStructure)) return systemIdFromLegacyMemory();
    if (oStructure.nSize < 7) return 0;
    const unsigned char nByte = oStructure.pBytes[6];
    if (nByte != 0xFE) return nByte;
    return oStructure.nSize >= 10 ? smbios_bytes::word(oStructure.pBytes + 8) : 0;
}
