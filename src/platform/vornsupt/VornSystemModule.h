#pragma once

#include "sysmodule/SystemModuleApi.h"
#include "vornsupt/VornString.h"

namespace VornSupport {

// kivo's system module (kivo-system.so, SystemModuleApi.h), taken only from the directory the
// support library lies in, never from a path the environment names. Loaded on first use, once
// per process, and kept loaded. Null when it cannot be loaded; sWhy then says why. Safe on any
// thread; writes no diagnostic record (the logger itself uses it).
const KivoSystemApi* systemModule(VornString& sWhy);

}  // namespace VornSupport
