#include "bundle/SMBIOSTable.h"

#include <sys/mman.h>

#include <utility>

SMBIOSTable::~SMBIOSTable() { reset(); }

SMBIOSTable::SMBIOSTable(SMBIOSTable&& oOther) noexcept { *this = std::move(oOther); }

SMBIOSTable& SMBIOSTable::operator=(SMBIOSTable&& oOther) noexcept {
    if (this == &oOther) return *this;
    reset();
    m_pMap = std::exchange(oOther.m_pMap, nullptr);
    m_nMapLength = std::exchange(oOther.m_nMapLength, 0);
    // A moved vector keeps its buffer, so the pointer into it stays good.
    m_oCopy = std::move(oOther.m_oCopy);
    m_pBytes = std::exchange(oOther.m_pBytes, nullptr);
    m_nLength = std::exchange(oOther.m_nLength, 0);
    oOther.m_oCopy.clear();
    return *this;
}

SMBIOSTable SMBIOSTable::copied(std::vector<unsigned char> oBytes) {
    SMBIOSTable oTable;
    oTable.m_oCopy = std::move(oBytes);
    oTable.m_pBytes = oTable.m_oCopy.data();
    oTable.m_nLength = static_cast<uint32_t>(oTable.m_oCopy.size());
    return oTable;
}

SMBIOSTable SMBIOSTable::mapped(void* pMap, size_t nMapLength, size_t nOffset, uint32_t nLength) {
    SMBIOSTable oTable;
    oTable.m_pMap = pMap;
    oTable.m_nMapLength = nMapLength;
    oTable.m_pBytes = static_cast<const unsigned char*>(pMap) + nOffset;
    oTable.m_nLength = nLength;
    return oTable;
}

void SMBIOSTable::reset() {
    if (m_pMap != nullptr) ::munmap(m_pMap, m_nMapLength);
    m_pMap = nullptr;
    m_nMapLength = 0;
    m_oCopy.clear();
    m_oCopy.shrink_to_fit();
    m_pBytes = nullptr;
    m_nLength = 0;
}
