#include "bundle/SMBIOSStructureWalk.h"

#include <cstring>

#include "bundle/SMBIOSTable.h"

namespace {

constexpr int kEndOfTable = 127;

}  // namespace

SMBIOSStructureWalk::SMBIOSStructureWalk(const SMBIOSTable& oTable)
    : SMBIOSStructureWalk(oTable.data(), oTable.empty() ? 0 : oTable.size()) {}

const char* SMBIOSStructureWalk::Structure::string(int nNumber) const {
    if (nNumber <= 0) return "";
    const char* p = reinterpret_cast<const char*>(pBytes + nSize);
    for (int i = 1; *p != '\0'; ++i) {
        if (i == nNumber) return p;
        p += std::strlen(p) + 1;
    }
    return "";
}

bool SMBIOSStructureWalk::next(size_t& nPos, Structure& oStructure) const {
    if (m_pTable == nullptr) return false;
    const uint64_t nLength = m_nLength;
    if (nPos + 2 > nLength || m_pTable[nPos] == kEndOfTable) return false;
    const unsigned int nFormatted = m_pTable[nPos + 1];
    if (nFormatted < 4 || nPos + nFormatted >= nLength) return false;
    // The string set ends with the first two consecutive NUL bytes; both must lie inside.
    uint64_t nEnd = nPos + nFormatted;
    while (nEnd + 1 < nLength && !(m_pTable[nEnd] == 0 && m_pTable[nEnd + 1] == 0)) ++nEnd;
    if (nEnd + 1 >= nLength) return false;
    oStructure.pBytes = m_pTable + nPos;
    oStructure.nSize = static_cast<int>(nFormatted);
    nPos = static_cast<size_t>(nEnd + 2);
    return true;
}

bool SMBIOSStructureWalk::find(int nType, int nInstance, Structure& oFound) const {
    int nCount = 0;
    return forEach([&](const Structure& oStructure) {
        if (oStructure.type() != nType || nCount++ != nInstance) return false;
        oFound = oStructure;
        return true;
    });
}
