#pragma once

#include "vornsupt/VornString.h"

// Where update logs live: the log of the running or last update, and the log of each finished
// update, stored under its update id. An update id comes from a remote caller and names a file,
// so only a plain file name is one.
class UpdateLogLocation {
public:
    // /var/log/BAUpdate.xml.
    static VornSupport::VornString runningLog();
    // /var/log/<sUpdateId>.xml, whatever sUpdateId holds: check it with isValidUpdateId first.
    static VornSupport::VornString storedLog(const VornSupport::VornString& sUpdateId);
    // False for "", ".", "..", text holding "/", "\", NUL or another control character, the
    // running log's own base name, and names too long for a file name with ".xml".
    static bool isValidUpdateId(const VornSupport::VornString& sUpdateId);
};
