#pragma once

#include "vornsupt/VornString.h"

// Makes sUserPath absolute with its directory part resolved to the physical path (symbolic links
// resolved, relative to the current working directory). With bDirectoryNameFlag false the last
// component is a file name that need not exist; with true the whole path is a directory and the
// result ends with "/". sAbsPath may be the same object as sUserPath.
//
// Throws VornException "getAbsolutePath: Invalid path" (code 0) when the directory cannot be
// resolved. Never changes the process's working directory, so it is safe on any thread.
void getAbsolutePath(const VornSupport::VornString& sUserPath, VornSupport::VornString& sAbsPath,
                     bool bDirectoryNameFlag);

// True when sPath, with every symbolic link resolved (its last component too, when it exists), lies
// at or below the directory sDirectory (itself resolved). A path that cannot be resolved up to its
// directory is not inside.
bool isWithinDirectory(const VornSupport::VornString& sPath, const VornSupport::VornString& sDirectory);
