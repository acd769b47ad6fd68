#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One SMBIOS structure table held in memory: a read-only mapping of physical memory or a copy read
// from a file. The table owns what holds its bytes and releases it when reset or destroyed; an
// empty table holds nothing.
class SMBIOSTable {
public:
    SMBIOSTable() = default;
    ~SMBIOSTable();
    SMBIOSTable(SMBIOSTable&& oOther) noexcept;
    SMBIOSTable& operator=(SMBIOSTable&& oOther) noexcept;
    SMBIOSTable(const SMBIOSTable&) = delete;
    SMBIOSTable& operator=(const SMBIOSTable&) = delete;

    // The table is all of oBytes.
    static SMBIOSTable copied(std::vector<unsigned char> oBytes);
    // The table is the nLength bytes nOffset bytes into the nMapLength bytes mapped at pMap; the
    // table unmaps them.
    static SMBIOSTable mapped(void* pMap, size_t nMapLength, size_t nOffset, uint32_t nLength);

    const unsigned char* data() const { return m_pBytes; }
    uint32_t size() const { return m_nLength; }
    bool empty() const { return m_pBytes == nullptr || m_nLength == 0; }
    // Releases the bytes; the table is empty afterwards.
    void reset();

private:
    void* m_pMap = nullptr;
    size_t m_nMapLength = 0;
    std::vector<unsigned char> m_oCopy;
    const unsigned char* m_pBytes = nullptr;
    uint32_t m_nLength = 0;
};
