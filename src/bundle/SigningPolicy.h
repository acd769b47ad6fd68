#pragma once

#include "vornsupt/VornString.h"

// The administrator's choice whether every bundle must be signed: the line
// "require-signed-bundles=true" in /etc/kivo/kivo.conf. Absent, false, or a file that is not
// root's alone (ignored with a level-1 record): not required. Any value but true or false requires
// nothing either, with a level-1 record naming it.
class SigningPolicy {
public:
    static const char* const kConfigFile;

    // Whether sConfigFile requires signed bundles.
    static bool requireSignedBundles(const VornSupport::VornString& sConfigFile = kConfigFile);
};
