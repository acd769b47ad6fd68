#pragma once

#include <cstddef>
#include <cstdint>

class SMBIOSTable;

// Walks the structures of an SMBIOS table in table order, never reading outside the table: the
// walk ends at the end-of-table structure (type 127), at the end of the table, and at a structure
// that does not lie wholly inside it (a formatted length under 4, a formatted area or string set
// that does not end inside the table). The table must outlive the walk.
class SMBIOSStructureWalk {
public:
    // One structure the walk accepted.
    struct Structure {
        const unsigned char* pBytes = nullptr;
        // The formatted length: the string set starts right after it.
        int nSize = 0;

        int type() const { return pBytes[0]; }
        // String nNumber (from 1) of the structure's string set; "" when it has no such string.
        const char* string(int nNumber) const;
    };

    SMBIOSStructureWalk(const unsigned char* pTable, size_t nLength) : m_pTable(pTable), m_nLength(nLength) {}
    explicit SMBIOSStructureWalk(const SMBIOSTable& oTable);

    // Calls fnVisit(structure) for each structure until it returns true (then true) or the walk
    // ends (then false).
    template <class F>
    bool forEach(F fnVisit) const {
        Structure oStructure;
        for (size_t nPos = 0; next(nPos, oStructure);) {
            if (fnVisit(static_cast<const Structure&>(oStructure))) return true;
        }
        return false;
    }
    // Instance nInstance (from 0) of structure type nType into oFound; false when the walk ends
    // before it. Type 127 is never found.
    bool find(int nType, int nInstance, Structure& oFound) const;

private:
    // The structure at nPos into oStructure, nPos moved past it; false when the walk ends there.
    bool next(size_t& nPos, Structure& oStructure) const;

    const unsigned char* m_pTable;
    size_t m_nLength;
};
