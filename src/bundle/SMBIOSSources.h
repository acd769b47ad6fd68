#pragma once

#include "vornsupt/VornString.h"

// Where the SMBIOS reader looks. Production code uses the defaults; tests point the reader at
// fixture images and directories.
struct SMBIOSSources {
    // Physical memory: the BIOS area holding the entry point, the table, the legacy identifier.
    VornSupport::VornString sMemoryDevice = "/dev/mem";
    // A device whose content starts with the entry point, followed by the structure table.
    VornSupport::VornString sSMBIOSDevice = "/dev/char/mem/smbios";
    // The kernel's copy of the entry point (smbios_entry_point) and of the table (DMI).
    VornSupport::VornString sDmiTablesDir = "/sys/firmware/dmi/tables";
};
