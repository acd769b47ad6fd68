#pragma once

#include <string>

#include "FuzzTempDir.h"
#include "bundle/SMBIOSSources.h"

// SMBIOS sources that all name a missing file in oDir: a bundle definition is read without this
// machine's tables, so that every run of an input reads the same.
inline SMBIOSSources missingSMBIOSSources(const FuzzTempDir& oDir) {
    SMBIOSSources oSources;
    const std::string sMissing = oDir.path() + "/no-such-source";
    oSources.sMemoryDevice = sMissing;
    oSources.sSMBIOSDevice = sMissing;
    oSources.sDmiTablesDir = sMissing;
    return oSources;
}
