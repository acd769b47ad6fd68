#include "FuzzTempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

FuzzTempDir::FuzzTempDir() {
    const char* pszTmp = std::getenv("TMPDIR");
    std::string sTemplate =
        std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") + "/kivo-fuzz-XXXXXX";
    std::vector<char> oBuffer(sTemplate.begin(), sTemplate.end());
    oBuffer.push_back('\0');
    if (::mkdtemp(oBuffer.data()) == nullptr) {
        std::perror("FuzzTempDir: mkdtemp");
        std::abort();
    }
    m_sPath = oBuffer.data();
}

FuzzTempDir::~FuzzTempDir() {
    if (DIR* pDir = ::opendir(m_sPath.c_str())) {
        while (const dirent* pEntry = ::readdir(pDir)) {
            const std::string sName = pEntry->d_name;
            if (sName != "." && sName != "..") ::unlink((m_sPath + "/" + sName).c_str());
        }
        ::closedir(pDir);
    }
    ::rmdir(m_sPath.c_str());
}

std::string FuzzTempDir::write(const std::string& sName, const uint8_t* pData, size_t nSize) const {
    const std::string sFile = m_sPath + "/" + sName;
    const int hFile = ::open(sFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (hFile < 0) {
        std::perror("FuzzTempDir::write: open");
        std::abort();
    }
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = ::write(hFile, pData + nDone, nSize - nDone);
        if (n <= 0) {
            std::perror("FuzzTempDir::write: write");
            std::abort();
        }
        nDone += static_cast<size_t>(n);
    }
    ::close(hFile);
    return sFile;
}
