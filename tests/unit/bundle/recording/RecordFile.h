#pragma once

// Shared by the recording builds of the host and notification libraries: each call appends one
// line to the file named by KIVO_TEST_RECORD_FILE (nothing when it is not set). Fields are
// separated by tabs; backslash, tab and line feed inside a field are written as \\, \t and \n.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace recording {

inline std::string escape(const char* pszText) {
    if (pszText == nullptr) return "(null)";
    std::string s;
    for (const char* p = pszText; *p != '\0'; ++p) {
        if (*p == '\\') {
            s += "\\\\";
        } else if (*p == '\t') {
            s += "\\t";
        } else if (*p == '\n') {
            s += "\\n";
        } else {
            s += *p;
        }
    }
    return s;
}

inline void append(std::initializer_list<std::string> oFields) {
    const char* pszFile = std::getenv("KIVO_TEST_RECORD_FILE");
    if (pszFile == nullptr || *pszFile == '\0') return;
    std::string sLine;
    for (const std::string& s : oFields) {
        if (!sLine.empty()) sLine += '\t';
        sLine += s;
    }
    sLine += '\n';
    const int hFile = ::open(pszFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (hFile < 0) return;
    // One write per record keeps records whole.
    const ssize_t nIgnored = ::write(hFile, sLine.data(), sLine.size());
    static_cast<void>(nIgnored);
    ::close(hFile);
}

}  // namespace recording
