#pragma once

#include "vornsupt/VornString.h"

// The administrator's choice whether every bundle must be signed: the line
// "require-signed-bundles=true" in kivo.conf (see sys::ConfigFile). The policy fails closed: a
// kivo.conf that exists but cannot be trusted, or that gives require-signed-bundles a value other
// than true or false, allows no call at all. Only a missing file means "no requirement".
class SigningPolicy {
public:
    struct Decision {
        // False: the file is there but cannot be trusted; every update, resume and validate is refused.
        bool bTrusted = true;
        bool bRequired = false;
        // Names the file and why it cannot be trusted; empty when bTrusted.
        VornSupport::VornString sProblem;
    };

    // What sConfigFile decides. Logs nothing; the caller refuses and says why.
    static Decision read(const VornSupport::VornString& sConfigFile);
    // The same for the product's kivo.conf.
    static Decision read();
};
