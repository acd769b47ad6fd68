#include "functions/ExtractZipFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <vector>

#include "package/ProcessRunner.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const kUnzipProgram = "/usr/bin/unzip";

namespace {

VornString withSlashes(const char* pszPath) {
    VornString sPath = pszPath != nullptr ? pszPath : "";
    std::replace(sPath.begin(), sPath.end(), '\\', '/');
    return sPath;
}

std::vector<VornString> splitLines(const VornString& sText) {
    std::vector<VornString> oLines;
    std::istringstream oStream(sText);
    VornString sLine;
    while (std::getline(oStream, sLine)) oLines.push_back(sLine);
    return oLines;
}

// The archive argument for unzip, which matches the file part as a pattern: its pattern
// characters become one-character sets, so the name matches only itself. The directory part is
// taken literally.
VornString literalArchiveName(const VornString& sZip) {
    const size_t nSlash = sZip.rfind('/');
    const size_t nFile = nSlash == VornString::npos ? 0 : nSlash + 1;
    VornString sArgument = sZip.substr(0, nFile);
    for (size_t n = nFile; n < sZip.size(); ++n) {
        const char c = sZip[n];
        if (c == '*' || c == '?' || c == '[') {
            sArgument += '[';
            sArgument += c;
            sArgument += ']';
        } else {
            sArgument += c;
        }
    }
    return sArgument;
}

// A name that unzip would place outside the target directory. Lines of a listing split names
// that hold a line feed; checking every line on its own refuses such names at least as often.
bool escapesDirectory(const VornString& sName) {
    if (!sName.empty() && (sName[0] == '/' || sName[0] == '\\')) return true;
    size_t nStart = 0;
    for (;;) {
        const size_t nEnd = sName.find_first_of("/\\", nStart);
        if (sName.compare(nStart, nEnd == VornString::npos ? VornString::npos : nEnd - nStart, "..") == 0)
            return true;
        if (nEnd == VornString::npos) return false;
        nStart = nEnd + 1;
    }
}

// The mode bits of a member from a line of the verbose listing: "Unix file attributes (120777
// octal): ..." (other systems print their own name), "Theos file attributes (A1FF hex): ..." or
// "non-MSDOS external file attributes: A1FF00 hex" (the mode shifted by eight bits). The short
// listing cannot be used: it shows a VMS member's mode as "RWED,...", and unzip still makes a link
// from it.
bool memberMode(const VornString& sLine, unsigned long& nMode) {
    const char* const pszShifted = "non-MSDOS external file attributes:";
    size_t nPos = sLine.find(pszShifted);
    if (nPos != VornString::npos) {
        char* pszEnd = nullptr;
        const char* pszValue = sLine.c_str() + nPos + std::strlen(pszShifted);
        const unsigned long nValue = std::strtoul(pszValue, &pszEnd, 16);
        if (pszEnd == pszValue || std::strncmp(pszEnd, " hex", 4) != 0) return false;
        nMode = nValue >> 8;
        return true;
    }
    const char* const pszAttributes = "file attributes (";
    nPos = sLine.find(pszAttributes);
    if (nPos == VornString::npos) return false;
    const char* pszValue = sLine.c_str() + nPos + std::strlen(pszAttributes);
    char* pszEnd = nullptr;
    nMode = std::strtoul(pszValue, &pszEnd, 8);
    if (pszEnd != pszValue && std::strncmp(pszEnd, " octal)", 7) == 0) return true;
    nMode = std::strtoul(pszValue, &pszEnd, 16);
    return pszEnd != pszValue && std::strncmp(pszEnd, " hex)", 5) == 0;
}

// The first member of the verbose listing that unzip would restore as a symbolic link, in sName.
bool findSymlinkMember(const VornString& sListing, VornString& sName) {
    bool bExpectName = false;
    VornString sMember;
    for (const VornString& sLine : splitLines(sListing)) {
        if (sLine.compare(0, 25, "Central directory entry #") == 0) {
            bExpectName = true;
            continue;
        }
        if (bExpectName) {
            if (sLine.empty() || sLine.find_first_not_of('-') == VornString::npos) continue;
            sMember = sLine.compare(0, 2, "  ") == 0 ? sLine.substr(2) : sLine;
            bExpectName = false;
            continue;
        }
        unsigned long nMode = 0;
        if (memberMode(sLine, nMode) && (nMode & S_IFMT) == S_IFLNK) {
            sName = sMember;
            return true;
        }
    }
    return false;
}

bool listArchive(const VornString& sProgram, const VornString& sZip, const std::vector<VornString>& oOptions,
                 VornString& sListing) {
    std::vector<VornString> oArgs = {"unzip", "-Z"};
    oArgs.insert(oArgs.end(), oOptions.begin(), oOptions.end());
    oArgs.push_back(sZip);
    ProcessRunner oUnzip(sProgram, oArgs);
    VornString sErrors;
    if (!oUnzip.run(&sListing, &sErrors) || !oUnzip.succeeded()) {
        VLOG(1) << "ExtractZipFile: cannot list archive: |" << sZip << "|, " << oUnzip.describe() << ": "
                << sErrors;
        return false;
    }
    return true;
}

bool archiveIsContained(const VornString& sProgram, const VornString& sZip) {
    VornString sNames;
    VornString sVerbose;
    if (!listArchive(sProgram, sZip, {"-1"}, sNames) || !listArchive(sProgram, sZip, {"-v"}, sVerbose))
        return false;
    for (const VornString& sName : splitLines(sNames)) {
        if (escapesDirectory(sName)) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip
                    << "|: member would be written outside the "
                    << "extraction directory: |" << sName << "|";
            return false;
        }
    }
    VornString sLink;
    if (findSymlinkMember(sVerbose, sLink)) {
        VLOG(1) << "ExtractZipFile: refusing archive |" << sZip << "|: member is a symbolic link: |" << sLink
                << "|";
        return false;
    }
    return true;
}

}  // namespace

bool ExtractZipFile(const char* pszZipFile, const char* strDescPath, const char* pszUnzipProgram) {
    try {
        const VornString sZip = withSlashes(pszZipFile);
        const VornString sTarget = withSlashes(strDescPath);
        const VornString sProgram = pszUnzipProgram != nullptr ? pszUnzipProgram : kUnzipProgram;
        // unzip would go on with "<name>.zip" or "<name>.ZIP" when the archive named is missing.
        struct stat oStat;
        if (::stat(sZip.c_str(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
            VLOG(1) << "ExtractZipFile: no archive file: |" << sZip << "|";
            return false;
        }
        const VornString sArchive = literalArchiveName(sZip);
        if (!archiveIsContained(sProgram, sArchive)) return false;
        ProcessRunner oUnzip(sProgram, {"unzip", "-qq", "-u", sArchive, "-d", sTarget});
        VornString sOutput;
        VornString sErrors;
        if (!oUnzip.run(&sOutput, &sErrors) || !oUnzip.succeeded()) {
            VLOG(1) << "ExtractZipFile: extraction failed: |" << sZip << "|, " << oUnzip.describe() << ": "
                    << sOutput << sErrors;
            return false;
        }
        return true;
    } catch (const std::exception& oError) {
        VLOG(1) << "ExtractZipFile: " << oError.what();
    } catch (...) {
        VLOG(1) << "ExtractZipFile: unexpected exception";
    }
    return false;
}
