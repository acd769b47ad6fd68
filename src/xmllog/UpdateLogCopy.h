#pragma once

#include <libxml/tree.h>

#include "vornsupt/VornString.h"

// The copies of an update log made for the user or the host: a file (the log target) and the text
// of the root element answered to the host. Both leave out the internal attributes (log-target on
// BundleSettings, stable on Bundle) unless asked to keep them; the document is the same afterwards
// and is never copied as a whole.
class UpdateLogCopy {
public:
    // Writes oDoc to sFileName atomically. Returns 0, or -1 after logging why at level 2 when it
    // could not be written.
    static int save(xmlDocPtr oDoc, const VornSupport::VornString& sFileName,
                    bool bIncludeInternalAttributes);
    // The root element serialised without XML declaration, indentation or added line breaks; "" for
    // a document without root. Throws VornException (code 272) when libxml2 runs out of memory.
    static VornSupport::VornString dump(xmlDocPtr oDoc, bool bIncludeInternalAttributes);
};
