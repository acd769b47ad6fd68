/*
 * Turns update ids into log paths under one directory and decides which ids are fit for that;
 * storedLog itself joins whatever it is given.
 */
#include "functions/UpdateLogLocation.h"

#include "sys/Paths.h"
#include "vocabulary/Locations.h"

using namespace VornSupport;

namespace {

// Room for ".xml" within a file name of 255 bytes.
const size_t kMaxUpdateIdLength = 251;

}  // namespace

VornString UpdateLogLocation::runningLog() { return storedLog(UPDATE_LOG_BASE_FILE_NAME); }

VornString UpdateLogLocation::storedLog(const VornString& sUpdateId) {
    return sys::joinPath(UPDATE_LOG_DIRECTORY, sUpdateId + ".xml");
}

bool UpdateLogLocation::isValidUpdateId(const VornString& sUpdateId) {
    if (sUpdateId.empty() || sUpdateId == "." || sUpdateId == ".." || sUpdateId.size() > kMaxUpdateIdLength) {
        return false;
    }
    // An update with this id would store its finished log over the running one.
    if (sUpdateId == UPDATE_LOG_BASE_FILE_NAME) return false;
    for (unsigned char c : sUpdateId) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}
