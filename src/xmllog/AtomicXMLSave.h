#pragma once

#include <libxml/tree.h>

#include <functional>

#include "vornsupt/VornString.h"

namespace sys {
class AtomicFileWriter;
}

// Writes oDoc (XML declaration, then the document, as xmlSaveFile does) to a new file next to
// sFileName, flushes it to disk, renames it over sFileName and flushes the directory, so that a
// reader or a crash sees either the old file or the whole new one.
//
// The new file gets the permission bits (and, where allowed, the owner) of the regular file it
// replaces, or mode 0600 when there was none. A symbolic link at sFileName is replaced, not
// followed. Returns false, after logging why at level 1, when oDoc is null or the file could not be
// written; sFileName is then untouched and no temporary file is left. A temporary file may stay
// behind only when the process dies during the save; it is named as
// sys::AtomicFileWriter::kTemporaryPrefix says, in the directory of sFileName.
bool saveXMLDocAtomically(xmlDocPtr oDoc, const VornSupport::VornString& sFileName);

// The same replacement of sFileName with what fWrite writes through the open writer; fWrite
// returns false, after logging why, when it could not write everything, and the file is then left
// as it was. Returns true once the new file is in place.
bool replaceFileAtomically(const VornSupport::VornString& sFileName,
                           const std::function<bool(sys::AtomicFileWriter&)>& fWrite);
