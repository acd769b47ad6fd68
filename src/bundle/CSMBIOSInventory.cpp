#include "bundle/CSMBIOSInventory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const VornOEMName = "Vorn System";

namespace {

constexpr unsigned long kBiosAreaStart = 0xF0000;
constexpr size_t kBiosAreaLength = 0xFFFF;
constexpr unsigned long kLegacyIdByte = 0xFE845;
constexpr unsigned long kLegacyIdWord = 0xFE840;
constexpr int kEndOfTable = 127;
constexpr size_t kEntryPoint2Size = 0x1F;
constexpr size_t kEntryPoint3Size = 0x18;
// Bytes read from the start of the SMBIOS device: the larger of the two entry point kinds.
constexpr size_t kDeviceHeaderSize = 31;

sys::ScopedFd openForReading(const VornString& sPath) { return sys::ScopedFd::open(sPath, O_RDONLY); }

// A descriptor of 0 is not accepted: the device never legitimately lands there.
bool usable(const sys::ScopedFd& oFile) { return oFile.get() > 0; }

class Mapping {
public:
    Mapping(int hFile, size_t nLength, off_t nOffset, int nFlags)
        : m_pAddress(::mmap(nullptr, nLength, PROT_READ, nFlags, hFile, nOffset)), m_nLength(nLength) {}
    ~Mapping() {
        if (valid()) ::munmap(m_pAddress, m_nLength);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool valid() const { return m_pAddress != MAP_FAILED; }
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(m_pAddress); }
    // Hands the mapping to the caller, who unmaps it.
    void* release() {
        void* p = m_pAddress;
        m_pAddress = MAP_FAILED;
        return p;
    }

private:
    void* m_pAddress;
    size_t m_nLength;
};

// Whether nLength bytes at nOffset of the open file can be mapped and read. A regular file
// (an image standing in for the memory device) must hold them: touching a mapped page past
// its end would kill the process.
bool mappable(int hFile, uint64_t nOffset, uint64_t nLength) {
    const uint64_t nMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    if (nLength == 0 || nOffset > nMaxOffset || nLength > nMaxOffset - nOffset) return false;
    if (nLength > std::numeric_limits<size_t>::max()) return false;
    struct stat oStat {};
    if (::fstat(hFile, &oStat) != 0) return false;
    if (S_ISREG(oStat.st_mode) && nOffset + nLength > static_cast<uint64_t>(oStat.st_size)) return false;
    return true;
}

uint16_t readWord(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t readDword(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t readQword(const unsigned char* p) {
    return static_cast<uint64_t>(readDword(p)) | (static_cast<uint64_t>(readDword(p + 4)) << 32);
}

struct EntryPoint {
    bool bSMBIOS3 = false;
    unsigned char nLength = 0;
    unsigned char nMajor = 0;
    unsigned char nMinor = 0;
    uint64_t nTableAddress = 0;
    uint32_t nTableLength = 0;
};

enum class EntryPointResult { eNoAnchor, eInvalid, eValid };

// Reads the entry point at p, of which nAvailable bytes may be read. The versions are filled in
// as soon as the anchor and they are readable, also for an entry point that is then rejected.
EntryPointResult readEntryPoint(const unsigned char* p, size_t nAvailable, bool bCheckSum,
                                EntryPoint& oEntry) {
    size_t nHeader = 0;
    if (nAvailable >= 4 && std::memcmp(p, "_SM_", 4) == 0) {
        oEntry.bSMBIOS3 = false;
        nHeader = 0x1C;
        if (nAvailable < 8) return EntryPointResult::eInvalid;
        oEntry.nLength = p[5];
        oEntry.nMajor = p[6];
        oEntry.nMinor = p[7];
    } else if (nAvailable >= 5 && std::memcmp(p, "_SM3_", 5) == 0) {
        oEntry.bSMBIOS3 = true;
        nHeader = kEntryPoint3Size;
        if (nAvailable < 9) return EntryPointResult::eInvalid;
        oEntry.nLength = p[6];
        oEntry.nMajor = p[7];
        oEntry.nMinor = p[8];
    } else {
        return EntryPointResult::eNoAnchor;
    }
    if (nAvailable < nHeader) return EntryPointResult::eInvalid;
    if (bCheckSum && oEntry.nLength != 0) {
        if (oEntry.nLength > nAvailable) return EntryPointResult::eInvalid;
        unsigned int nSum = 0;
        for (size_t i = 0; i < oEntry.nLength; ++i) nSum += p[i];
        if ((nSum & 0xFF) != 0) return EntryPointResult::eInvalid;
    }
    if (oEntry.bSMBIOS3) {
        oEntry.nTableLength = readDword(p + 0x0C);
        oEntry.nTableAddress = readQword(p + 0x10);
    } else {
        oEntry.nTableLength = readWord(p + 0x16);
        oEntry.nTableAddress = readDword(p + 0x18);
    }
    return EntryPointResult::eValid;
}

// Reads up to nLimit bytes from nOffset on; stops early at the end of the file or an error.
std::vector<unsigned char> readUpTo(int hFile, off_t nOffset, uint64_t nLimit) {
    std::vector<unsigned char> oData;
    constexpr size_t kChunk = 64 * 1024;
    while (oData.size() < nLimit) {
        const size_t nWant = static_cast<size_t>(std::min<uint64_t>(kChunk, nLimit - oData.size()));
        const size_t nHave = oData.size();
        oData.resize(nHave + nWant);
        const ssize_t n = ::pread(hFile, oData.data() + nHave, nWant, nOffset + static_cast<off_t>(nHave));
        if (n < 0 && errno == EINTR) {
            oData.resize(nHave);
            continue;
        }
        oData.resize(nHave + static_cast<size_t>(n > 0 ? n : 0));
        if (n <= 0) break;
    }
    return oData;
}

unsigned char* copyOut(const void* pSource, size_t nLength) {
    unsigned char* pCopy = new unsigned char[nLength + 1]();
    std::memcpy(pCopy, pSource, nLength);
    return pCopy;
}

}  // namespace

CSMBIOSInventory::CSMBIOSInventory() : CSMBIOSInventory(SMBIOSSources()) {}

CSMBIOSInventory::CSMBIOSInventory(const SMBIOSSources& oSources)
    : m_CMOSEqEFIVarData(0),
      majorVersion(0),
      minorVersion(0),
      isSMBIOS3(false),
      mRawBIOSTables(nullptr),
      mRawBIOSTableLength(0),
      mIsESXI(false),
      mVirtualMapAddress(nullptr),
      mVirtualMapNumBytes(0),
      m_oSources(oSources) {}

CSMBIOSInventory::~CSMBIOSInventory() { FreeRawBIOSTable(); }

bool CSMBIOSInventory::Initialize() { return FetchRawBIOSTable(); }

bool CSMBIOSInventory::FetchRawBIOSTable() { return FetchRawBIOSTableLinux(); }

void CSMBIOSInventory::setVersion(bool bSMBIOS3, unsigned char nMajor, unsigned char nMinor) {
    isSMBIOS3 = bSMBIOS3;
    majorVersion = nMajor;
    minorVersion = nMinor;
}

bool CSMBIOSInventory::FetchRawBIOSTableLinux() {
    FreeRawBIOSTable();
    VornString sSource;
    if (!mIsESXI) {
        const sys::ScopedFd oMem = openForReading(m_oSources.sMemoryDevice);
        if (usable(oMem)) {
            if (fetchFromMemoryDevice(oMem.get())) sSource = m_oSources.sMemoryDevice;
        } else if (fetchFromSMBIOSDevice()) {
            sSource = m_oSources.sSMBIOSDevice;
        }
    } else if (fetchFromSMBIOSDevice()) {
        sSource = m_oSources.sSMBIOSDevice;
    }
    // Kernel lockdown or a strict memory device leaves the kernel's copy as the only source.
    if (sSource.empty() && fetchFromDmiTables()) sSource = m_oSources.sDmiTablesDir;
    if (sSource.empty()) {
        VLOG(4) << "CSMBIOSInventory::FetchRawBIOSTableLinux: no SMBIOS table found in |"
                << m_oSources.sMemoryDevice << "| or |" << m_oSources.sDmiTablesDir << "|";
        return false;
    }
    VLOG(4) << "CSMBIOSInventory::FetchRawBIOSTableLinux: SMBIOS " << GetSMBIOSVersion() << " table of "
            << mRawBIOSTableLength << " bytes read from |" << sSource << "|";
    return true;
}

bool CSMBIOSInventory::fetchFromMemoryDevice(int hMem) {
    const long nPageSize = ::sysconf(_SC_PAGESIZE);
    if (nPageSize <= 0) return false;
    const size_t nPage = static_cast<size_t>(nPageSize);
    const size_t nWindowOffset = kBiosAreaStart % nPage;
    const size_t nWindowLength = nWindowOffset + kBiosAreaLength;
    if (!mappable(hMem, kBiosAreaStart - nWindowOffset, nWindowLength)) return false;
    EntryPoint oEntry;
    {
        const Mapping oWindow(hMem, nWindowLength, static_cast<off_t>(kBiosAreaStart - nWindowOffset),
                              MAP_SHARED);
        if (!oWindow.valid()) return false;
        const unsigned char* pArea = oWindow.bytes() + nWindowOffset;
        EntryPointResult eResult = EntryPointResult::eNoAnchor;
        for (size_t nPos = 0; nPos < kBiosAreaLength && eResult == EntryPointResult::eNoAnchor; nPos += 8) {
            eResult = readEntryPoint(pArea + nPos, kBiosAreaLength - nPos, true, oEntry);
            if (eResult != EntryPointResult::eNoAnchor)
                setVersion(oEntry.bSMBIOS3, oEntry.nMajor, oEntry.nMinor);
        }
        if (eResult != EntryPointResult::eValid) return false;
    }
    const uint64_t nDelta = oEntry.nTableAddress % nPage;
    const uint64_t nMapLength = static_cast<uint64_t>(oEntry.nTableLength) + nDelta;
    if (nMapLength > std::numeric_limits<uint32_t>::max()) return false;
    if (!mappable(hMem, oEntry.nTableAddress - nDelta, nMapLength)) return false;
    Mapping oTable(hMem, static_cast<size_t>(nMapLength), static_cast<off_t>(oEntry.nTableAddress - nDelta),
                   MAP_SHARED);
    if (!oTable.valid()) return false;
    mVirtualMapNumBytes = static_cast<uint32_t>(nMapLength);
    mVirtualMapAddress = oTable.release();
    mRawBIOSTables = static_cast<unsigned char*>(mVirtualMapAddress) + nDelta;
    mRawBIOSTableLength = oEntry.nTableLength;
    return true;
}

// The SMBIOS device holds the entry point at its start and the structure table right after it,
// at the entry point's length (its standard size when that byte is 0).
bool CSMBIOSInventory::fetchFromSMBIOSDevice() {
    const sys::ScopedFd oDevice = openForReading(m_oSources.sSMBIOSDevice);
    if (!usable(oDevice)) return false;
    mIsESXI = true;
    unsigned char aHeader[kDeviceHeaderSize] = {0};
    const ssize_t nRead = ::pread(oDevice.get(), aHeader, sizeof aHeader, 0);
    if (nRead <= 0) return false;
    EntryPoint oEntry;
    const EntryPointResult eResult = readEntryPoint(aHeader, static_cast<size_t>(nRead), false, oEntry);
    if (eResult == EntryPointResult::eNoAnchor) return false;
    setVersion(oEntry.bSMBIOS3, oEntry.nMajor, oEntry.nMinor);
    if (eResult != EntryPointResult::eValid) return false;
    size_t nTableOffset = oEntry.nLength;
    if (nTableOffset == 0) nTableOffset = oEntry.bSMBIOS3 ? kEntryPoint3Size : kEntryPoint2Size;
    m_oTableCopy = readUpTo(oDevice.get(), static_cast<off_t>(nTableOffset), oEntry.nTableLength);
    if (m_oTableCopy.empty()) return false;
    mRawBIOSTables = m_oTableCopy.data();
    mRawBIOSTableLength = static_cast<uint32_t>(m_oTableCopy.size());
    return true;
}

bool CSMBIOSInventory::fetchFromDmiTables() {
    unsigned char aEntry[64] = {0};
    ssize_t nRead = 0;
    {
        const sys::ScopedFd oEntryFile = openForReading(m_oSources.sDmiTablesDir + "/smbios_entry_point");
        if (!usable(oEntryFile)) return false;
        nRead = ::pread(oEntryFile.get(), aEntry, sizeof aEntry, 0);
    }
    if (nRead <= 0) return false;
    EntryPoint oEntry;
    const EntryPointResult eResult = readEntryPoint(aEntry, static_cast<size_t>(nRead), true, oEntry);
    if (eResult == EntryPointResult::eNoAnchor) return false;
    setVersion(oEntry.bSMBIOS3, oEntry.nMajor, oEntry.nMinor);
    if (eResult != EntryPointResult::eValid) return false;
    const sys::ScopedFd oTableFile = openForReading(m_oSources.sDmiTablesDir + "/DMI");
    if (!usable(oTableFile)) return false;
    m_oTableCopy = readUpTo(oTableFile.get(), 0, oEntry.nTableLength);
    if (m_oTableCopy.empty()) return false;
    mRawBIOSTables = m_oTableCopy.data();
    mRawBIOSTableLength = static_cast<uint32_t>(m_oTableCopy.size());
    return true;
}

bool CSMBIOSInventory::FreeRawBIOSTable() {
    if (mVirtualMapAddress != nullptr) ::munmap(mVirtualMapAddress, mVirtualMapNumBytes);
    mVirtualMapAddress = nullptr;
    mVirtualMapNumBytes = 0;
    m_oTableCopy.clear();
    m_oTableCopy.shrink_to_fit();
    mRawBIOSTables = nullptr;
    mRawBIOSTableLength = 0;
    return true;
}

template <class F>
bool CSMBIOSInventory::walkTable(F fnVisit) const {
    if (mRawBIOSTables == nullptr || mRawBIOSTableLength == 0) return false;
    const unsigned char* pTable = mRawBIOSTables;
    const uint64_t nLength = mRawBIOSTableLength;
    uint64_t nPos = 0;
    while (nPos + 2 <= nLength) {
        if (pTable[nPos] == kEndOfTable) return false;
        const unsigned int nFormatted = pTable[nPos + 1];
        if (nFormatted < 4 || nPos + nFormatted >= nLength) return false;
        // The string set ends with the first two consecutive NUL bytes; both must lie inside.
        uint64_t nEnd = nPos + nFormatted;
        while (nEnd + 1 < nLength && !(pTable[nEnd] == 0 && pTable[nEnd + 1] == 0)) ++nEnd;
        if (nEnd + 1 >= nLength) return false;
        if (fnVisit(pTable + nPos, static_cast<int>(nFormatted))) return true;
        nPos = nEnd + 2;
    }
    return false;
}

const char* CSMBIOSInventory::structString(const unsigned char* pStruct, int nSize, int nNumber) {
    if (nNumber <= 0) return "";
    const char* p = reinterpret_cast<const char*>(pStruct + nSize);
    for (int i = 1; *p != '\0'; ++i) {
        if (i == nNumber) return p;
        p += std::strlen(p) + 1;
    }
    return "";
}

bool CSMBIOSInventory::getSMBIOSStruct(int* structSize, unsigned char** structAddr, int structNumber,
                                       int instance) {
    int nCount = 0;
    return walkTable([&](const unsigned char* pStruct, int nSize) {
        if (pStruct[0] != structNumber) return false;
        if (nCount++ != instance) return false;
        *structAddr = const_cast<unsigned char*>(pStruct);
        *structSize = nSize;
        return true;
    });
}

bool CSMBIOSInventory::getDataFromTable(int structNumber, int offset, int numBytes, unsigned char** pData,
                                        int instance) {
    int nSize = 0;
    unsigned char* pStruct = nullptr;
    if (!getSMBIOSStruct(&nSize, &pStruct, structNumber, instance)) return false;
    if (structNumber == 208) {
        const bool bInside = offset >= 0 && numBytes >= 0 && offset <= nSize && numBytes <= nSize - offset;
        *pData = bInside ? copyOut(pStruct + offset, static_cast<size_t>(numBytes)) : nullptr;
        return true;
    }
    int nString = offset;
    if (structNumber != 11) nString = (offset >= 0 && offset < nSize) ? pStruct[offset] : 0;
    const char* pszText = structString(pStruct, nSize, nString);
    *pData = copyOut(pszText, std::strlen(pszText));
    return true;
}

VornString CSMBIOSInventory::getString(int structNumber, int offset) {
    unsigned char* pData = nullptr;
    if (!getDataFromTable(structNumber, offset, 0, &pData, 0)) return VornString();
    const std::unique_ptr<unsigned char[]> pOwned(pData);
    return VornString(reinterpret_cast<const char*>(pData));
}

VornString CSMBIOSInventory::GetBiosVersion() { return getString(0, 5); }

VornString CSMBIOSInventory::GetVendorName() { return getString(0, 4); }

VornString CSMBIOSInventory::GetProductName() { return getString(1, 5); }

VornString CSMBIOSInventory::GetSerialNumber() { return getString(1, 7); }

VornString CSMBIOSInventory::GetOEMName() { return getString(11, 1); }

bool CSMBIOSInventory::IsVornSystem(unsigned char* OEMName) {
    return OEMName != nullptr && std::strcmp(reinterpret_cast<const char*>(OEMName), VornOEMName) == 0;
}

bool CSMBIOSInventory::GetValueByOffset(unsigned long nOffset, unsigned int nLength, unsigned char* pBuffer) {
    const sys::ScopedFd oMem = openForReading(m_oSources.sMemoryDevice);
    if (!usable(oMem)) return false;
    const long nPageSize = ::sysconf(_SC_PAGESIZE);
    if (nPageSize <= 0) return false;
    const unsigned long nPage = static_cast<unsigned long>(nPageSize);
    const unsigned long nInPage = nOffset % nPage;
    if (static_cast<unsigned long>(nLength) + nInPage > nPage) return false;
    if (!mappable(oMem.get(), nOffset, nLength == 0 ? 1 : nLength)) return false;
    const Mapping oPage(oMem.get(), nPage, static_cast<off_t>(nOffset - nInPage), MAP_PRIVATE);
    if (!oPage.valid()) return false;
    std::memcpy(pBuffer, oPage.bytes() + nInPage, nLength);
    return true;
}

uint16_t CSMBIOSInventory::GetSystemIdIntegerFromMemory() {
    unsigned char nByte = 0;
    if (!GetValueByOffset(kLegacyIdByte, 1, &nByte)) return 0;
    if (nByte != 0xFE && nByte != 0) return nByte;
    unsigned char aWord[2] = {0, 0};
    if (!GetValueByOffset(kLegacyIdWord, 2, aWord)) return 0;
    return readWord(aWord);
}

uint16_t CSMBIOSInventory::GetSystemIDInteger() {
    VornString sOEM = GetOEMName();
    if (!IsVornSystem(reinterpret_cast<unsigned char*>(&sOEM[0]))) return 0;
    unsigned char* pData = nullptr;
    if (!getDataFromTable(208, 6, 1, &pData, 0)) return GetSystemIdIntegerFromMemory();
    std::unique_ptr<unsigned char[]> pOwned(pData);
    if (pData == nullptr) return 0;
    if (pData[0] != 0xFE) return pData[0];
    pData = nullptr;
    getDataFromTable(208, 8, 2, &pData, 0);
    pOwned.reset(pData);
    return pData != nullptr ? readWord(pData) : 0;
}

VornString CSMBIOSInventory::GetSystemIdFromMemory() {
    unsigned char nByte = 0;
    if (!GetValueByOffset(kLegacyIdByte, 1, &nByte)) return VornString();
    char szText[16] = {0};
    if (nByte != 0xFE && nByte != 0) {
        std::snprintf(szText, sizeof szText, "0x%02X", nByte);
        return szText;
    }
    unsigned char aWord[2] = {0, 0};
    if (!GetValueByOffset(kLegacyIdWord, 2, aWord)) return VornString();
    std::snprintf(szText, sizeof szText, "0x%04X", readWord(aWord));
    return szText;
}

VornString CSMBIOSInventory::GetSystemID() {
    VornString sOEM = GetOEMName();
    if (!IsVornSystem(reinterpret_cast<unsigned char*>(&sOEM[0]))) return VornString();
    unsigned char* pData = nullptr;
    if (!getDataFromTable(208, 6, 1, &pData, 0)) return GetSystemIdFromMemory();
    std::unique_ptr<unsigned char[]> pOwned(pData);
    if (pData == nullptr) return VornString();
    char szText[16] = {0};
    if (pData[0] != 0xFE) {
        std::snprintf(szText, sizeof szText, "0x%02X", pData[0]);
        return szText;
    }
    pData = nullptr;
    getDataFromTable(208, 8, 2, &pData, 0);
    pOwned.reset(pData);
    if (pData == nullptr) return VornString();
    std::snprintf(szText, sizeof szText, "0x%04X", readWord(pData));
    return szText;
}

VornString CSMBIOSInventory::GetSMBIOSVersion() {
    return std::to_string(majorVersion) + "." + std::to_string(minorVersion);
}

const unsigned char* CSMBIOSInventory::findTokenEntry(unsigned short TokenVal) {
    for (int nInstance = 0; nInstance < 16; ++nInstance) {
        int nSize = 0;
        unsigned char* pStruct = nullptr;
        if (!getSMBIOSStruct(&nSize, &pStruct, 212, nInstance)) return nullptr;
        for (int nOffset = 12; nOffset + 5 <= nSize; nOffset += 5) {
            const uint16_t nToken = readWord(pStruct + nOffset);
            if (nToken == 0xFFFF) break;
            if (nToken == TokenVal) return pStruct + nOffset;
        }
    }
    return nullptr;
}

bool CSMBIOSInventory::findToken(unsigned short TokenVal) { return findTokenEntry(TokenVal) != nullptr; }

bool CSMBIOSInventory::GetCMOSEqEFIVarData() {
    const unsigned char* pEntry = findTokenEntry(0x5C);
    if (pEntry == nullptr) return false;
    m_CMOSEqEFIVarData = static_cast<unsigned char>((m_CMOSEqEFIVarData & pEntry[3]) | pEntry[4]);
    return true;
}

uint32_t CSMBIOSInventory::GetDeviceCountMatchingStructNumber(unsigned int structNumber) {
    uint32_t nCount = 0;
    walkTable([&](const unsigned char* pStruct, int) {
        if (pStruct[0] == structNumber) ++nCount;
        return false;
    });
    return nCount;
}

bool CSMBIOSInventory::GetDataWithMatchingBDF(bdf_index* bfd_idx, Data_Location* data_loc) {
    const auto inside = [](int nOffset, int nWidth, int nSize) {
        return nOffset >= 0 && nOffset + nWidth <= nSize;
    };
    return walkTable([&](const unsigned char* pStruct, int nSize) {
        if (pStruct[0] != data_loc->structure_number) return false;
        if (!inside(bfd_idx->bus_offset, 1, nSize) || !inside(bfd_idx->deviceFunction_offset, 1, nSize) ||
            !inside(data_loc->offset_in_table, 2, nSize) || !inside(data_loc->offset2_in_table, 1, nSize)) {
            return false;
        }
        if (pStruct[bfd_idx->bus_offset] != bfd_idx->bus ||
            pStruct[bfd_idx->deviceFunction_offset] != bfd_idx->deviceFunction) {
            return false;
        }
        data_loc->data_holder = static_cast<int16_t>(readWord(pStruct + data_loc->offset_in_table));
        const char* pszText = structString(pStruct, nSize, pStruct[data_loc->offset2_in_table]);
        data_loc->string_in_table = reinterpret_cast<char*>(copyOut(pszText, std::strlen(pszText)));
        return true;
    });
}

bool CSMBIOSInventory::getOEMStringsFromTable(std::vector<VornString>& oemStringData, int instance) {
    int nSize = 0;
    unsigned char* pStruct = nullptr;
    if (!getSMBIOSStruct(&nSize, &pStruct, 11, instance)) return false;
    const int nCount = nSize > 4 ? pStruct[4] : 0;
    for (int i = 1; i <= nCount; ++i) oemStringData.emplace_back(structString(pStruct, nSize, i));
    return true;
}

bool CSMBIOSInventory::getNVMERAIDMode() {
    if (mRawBIOSTables == nullptr) Initialize();
    std::vector<VornString> oStrings;
    getOEMStringsFromTable(oStrings, 0);
    for (const VornString& s : oStrings) {
        if (s.find("26[1]") != VornString::npos) return true;
    }
    return false;
}
