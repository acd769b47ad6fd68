#pragma once

#include "vornsupt/VornString.h"

namespace VornSupport {

// Makes sPath and any missing parents (mode 0755). Returns true when the directory exists
// afterwards.
bool VornCreateDirectory(const VornString& sPath);

// Deletes the directory sPath; with bRecursive everything below it too. Symbolic links are
// removed, never followed (sPath itself being a link removes the link). A path that does not
// exist is not an error. Throws VornException when something could not be removed.
void VornRemoveDirectory(const VornString& sPath, bool bRecursive = true);

}  // namespace VornSupport
