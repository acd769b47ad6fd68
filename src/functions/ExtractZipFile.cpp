#include "functions/ExtractZipFile.h"

#include <algorithm>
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

// A line of the short listing ("lrwxrwxrwx  3.0 unx  11 bx stor 24-Jan-01 00:00 name") that
// describes a symbolic link. Returns the member name in sName.
bool isSymlinkEntry(const VornString& sLine, VornString& sName) {
    if (sLine.size() < 11 || sLine[0] != 'l' || sLine[10] != ' ' ||
        sLine.find_first_not_of("rwxsStT-", 1) < 10) {
        return false;
    }
    // The name follows the eighth field (the time) after one blank.
    size_t nPos = 0;
    for (int nField = 0; nField < 8; ++nField) {
        nPos = sLine.find_first_not_of(' ', nPos);
        if (nPos == VornString::npos) break;
        nPos = sLine.find(' ', nPos);
        if (nPos == VornString::npos) break;
    }
    sName = nPos == VornString::npos ? sLine : sLine.substr(nPos + 1);
    return true;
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
    VornString sLong;
    if (!listArchive(sProgram, sZip, {"-1"}, sNames) || !listArchive(sProgram, sZip, {"-s"}, sLong))
        return false;
    for (const VornString& sName : splitLines(sNames)) {
        if (escapesDirectory(sName)) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip
                    << "|: member would be written outside the "
                    << "extraction directory: |" << sName << "|";
            return false;
        }
    }
    for (const VornString& sLine : splitLines(sLong)) {
        VornString sName;
        if (isSymlinkEntry(sLine, sName)) {
            VLOG(1) << "ExtractZipFile: refusing archive |" << sZip << "|: member is a symbolic link: |"
                    << sName << "|";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ExtractZipFile(const char* pszZipFile, const char* strDescPath, const char* pszUnzipProgram) {
    try {
        const VornString sZip = withSlashes(pszZipFile);
        const VornString sTarget = withSlashes(strDescPath);
        const VornString sProgram = pszUnzipProgram != nullptr ? pszUnzipProgram : kUnzipProgram;
        if (!archiveIsContained(sProgram, sZip)) return false;
        ProcessRunner oUnzip(sProgram, {"unzip", "-qq", "-u", sZip, "-d", sTarget});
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
