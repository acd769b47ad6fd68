#pragma once

// The unzip program that extracts bundle archives.
extern const char* const kUnzipProgram;

// Extracts the zip archive pszZipFile into the directory strDescPath (created when missing) with
// the unzip program, as a child process without a shell. Backslashes in both paths count as
// slashes. Returns true when the archive was extracted.
//
// Before anything is written, the archive's members are listed with the same program: an archive
// with an absolute member name, a member name with a ".." component (with "/" or "\" as
// separator) or a symbolic-link member is refused, with a log record naming the member, so that
// nothing is ever written outside strDescPath. A refused archive, one that cannot be listed, an
// unzip that cannot be run or ends with a status other than 0 or by a signal: false.
//
// Never throws. pszUnzipProgram is for tests; callers use the default.
bool ExtractZipFile(const char* pszZipFile, const char* strDescPath,
                    const char* pszUnzipProgram = kUnzipProgram);
