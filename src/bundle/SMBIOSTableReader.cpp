#include "bundle/SMBIOSTableReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "bundle/SMBIOSEntryPoint.h"
#include "bundle/SMBIOSTable.h"
#include "sys/ScopedFd.h"

using namespace VornSupport;

namespace {

constexpr unsigned long kBiosAreaStart = 0xF0000;
constexpr size_t kBiosAreaLength = 0xFFFF;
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

size_t pageSize() {
    const long nPageSize = ::sysconf(_SC_PAGESIZE);
    return nPageSize > 0 ? static_cast<size_t>(nPageSize) : 0;
}

}  // namespace

VornString SMBIOSTableReader::read(SMBIOSTable& oTable) {
    oTable.reset();
    VornString sSource;
    if (!m_bDeviceOnly) {
        const sys::ScopedFd oMem = openForReading(m_oSources.sMemoryDevice);
        if (usable(oMem)) {
            if (fromMemoryDevice(oMem.get(), oTable)) sSource = m_oSources.sMemoryDevice;
        } else if (fromSMBIOSDevice(oTable)) {
            sSource = m_oSources.sSMBIOSDevice;
        }
    } else if (fromSMBIOSDevice(oTable)) {
        sSource = m_oSources.sSMBIOSDevice;
    }
    // Kernel lockdown or a strict memory device leaves the kernel's copy as the only source.
    if (sSource.empty() && fromDmiTables(oTable)) sSource = m_oSources.sDmiTablesDir;
    return sSource;
}

VornString SMBIOSTableReader::version() const {
    return std::to_string(m_nMajor) + "." + std::to_string(m_nMinor);
}

void SMBIOSTableReader::setVersion(unsigned char nMajor, unsigned char nMinor) {
    m_nMajor = nMajor;
    m_nMinor = nMinor;
}

bool SMBIOSTableReader::fromMemoryDevice(int hMem, SMBIOSTable& oTable) {
    const size_t nPage = pageSize();
    if (nPage == 0) return false;
    const size_t nWindowOffset = kBiosAreaStart % nPage;
    const size_t nWindowLength = nWindowOffset + kBiosAreaLength;
    if (!mappable(hMem, kBiosAreaStart - nWindowOffset, nWindowLength)) return false;
    SMBIOSEntryPoint oEntry;
    {
        const Mapping oWindow(hMem, nWindowLength, static_cast<off_t>(kBiosAreaStart - nWindowOffset),
                              MAP_SHARED);
        if (!oWindow.valid()) return false;
        const unsigned char* pArea = oWindow.bytes() + nWindowOffset;
        SMBIOSEntryPoint::Result eResult = SMBIOSEntryPoint::Result::eNoAnchor;
        for (size_t nPos = 0; nPos < kBiosAreaLength && eResult == SMBIOSEntryPoint::Result::eNoAnchor;
             nPos += 8) {
            eResult = oEntry.read(pArea + nPos, kBiosAreaLength - nPos, true);
            if (eResult != SMBIOSEntryPoint::Result::eNoAnchor) setVersion(oEntry.nMajor, oEntry.nMinor);
        }
        if (eResult != SMBIOSEntryPoint::Result::eValid) return false;
    }
    const uint64_t nDelta = oEntry.nTableAddress % nPage;
    const uint64_t nMapLength = static_cast<uint64_t>(oEntry.nTableLength) + nDelta;
    if (nMapLength > std::numeric_limits<uint32_t>::max()) return false;
    if (!mappable(hMem, oEntry.nTableAddress - nDelta, nMapLength)) return false;
    Mapping oMapped(hMem, static_cast<size_t>(nMapLength), static_cast<off_t>(oEntry.nTableAddress - nDelta),
                    MAP_SHARED);
    if (!oMapped.valid()) return false;
    oTable = SMBIOSTable::mapped(oMapped.release(), static_cast<size_t>(nMapLength),
                                 static_cast<size_t>(nDelta), oEntry.nTableLength);
    return true;
}

bool SMBIOSTableReader::readEntryPoint(const unsigned char* p, ssize_t nRead, bool bCheckSum,
                                       SMBIOSEntryPoint& oEntry) {
    if (nRead <= 0) return false;
    const SMBIOSEntryPoint::Result eResult = oEntry.read(p, static_cast<size_t>(nRead), bCheckSum);
    if (eResult == SMBIOSEntryPoint::Result::eNoAnchor) return false;
    setVersion(oEntry.nMajor, oEntry.nMinor);
    return eResult == SMBIOSEntryPoint::Result::eValid;
}

// The SMBIOS device holds the entry point at its start and the structure table right after it,
// at the entry point's length (its standard size when that byte is 0).
bool SMBIOSTableReader::fromSMBIOSDevice(SMBIOSTable& oTable) {
    const sys::ScopedFd oDevice = openForReading(m_oSources.sSMBIOSDevice);
    if (!usable(oDevice)) return false;
    m_bDeviceOnly = true;
    unsigned char aHeader[kDeviceHeaderSize] = {0};
    const ssize_t nRead = ::pread(oDevice.get(), aHeader, sizeof aHeader, 0);
    SMBIOSEntryPoint oEntry;
    if (!readEntryPoint(aHeader, nRead, false, oEntry)) return false;
    size_t nTableOffset = oEntry.nLength;
    if (nTableOffset == 0)
        nTableOffset = oEntry.bSMBIOS3 ? SMBIOSEntryPoint::kSize3 : SMBIOSEntryPoint::kSize2;
    std::vector<unsigned char> oBytes =
        readUpTo(oDevice.get(), static_cast<off_t>(nTableOffset), oEntry.nTableLength);
    if (oBytes.empty()) return false;
    oTable = SMBIOSTable::copied(std::move(oBytes));
    return true;
}

bool SMBIOSTableReader::fromDmiTables(SMBIOSTable& oTable) {
    unsigned char aEntry[64] = {0};
    ssize_t nRead = 0;
    {
        const sys::ScopedFd oEntryFile = openForReading(m_oSources.sDmiTablesDir + "/smbios_entry_point");
        if (!usable(oEntryFile)) return false;
        nRead = ::pread(oEntryFile.get(), aEntry, sizeof aEntry, 0);
    }
    SMBIOSEntryPoint oEntry;
    if (!readEntryPoint(aEntry, nRead, true, oEntry)) return false;
    const sys::ScopedFd oTableFile = openForReading(m_oSources.sDmiTablesDir + "/DMI");
    if (!usable(oTableFile)) return false;
    std::vector<unsigned char> oBytes = readUpTo(oTableFile.get(), 0, oEntry.nTableLength);
    if (oBytes.empty()) return false;
    oTable = SMBIOSTable::copied(std::move(oBytes));
    return true;
}

bool SMBIOSTableReader::readPhysicalMemory(unsigned long nOffset, unsigned int nLength,
                                           unsigned char* pBuffer) const {
    const sys::ScopedFd oMem = openForReading(m_oSources.sMemoryDevice);
    if (!usable(oMem)) return false;
    const unsigned long nPage = pageSize();
    if (nPage == 0) return false;
    const unsigned long nInPage = nOffset % nPage;
    if (static_cast<unsigned long>(nLength) + nInPage > nPage) return false;
    if (!mappable(oMem.get(), nOffset, nLength == 0 ? 1 : nLength)) return false;
    const Mapping oPage(oMem.get(), nPage, static_cast<off_t>(nOffset - nInPage), MAP_PRIVATE);
    if (!oPage.valid()) return false;
    std::memcpy(pBuffer, oPage.bytes() + nInPage, nLength);
    return true;
}
