#pragma once

// Extracts the zip archive pszZipFile into the directory strDescPath (created when missing).
// Backslashes in both paths count as slashes. Returns true when the archive was extracted.
//
// The archive is opened once; its members are listed, checked and extracted from that one
// descriptor, so replacing the file while this runs changes nothing. Before anything is written
// the whole listing is checked: an archive with an absolute member name, a member name with a ".."
// component (with "/" or "\" as separator), a symbolic-link, hard-link, device or other special
// member, or members whose sizes together exceed the free space of the filesystem that holds
// strDescPath, is refused with a log record naming the member or the sizes. Every member is then
// written below strDescPath through descriptors, never following a link; a member that holds more
// data than its header declared stops the extraction. Nothing is ever written outside strDescPath.
//
// A refused archive, one that is missing, not a regular file or cannot be read: false. Never
// throws.
bool ExtractZipFile(const char* pszZipFile, const char* strDescPath);
