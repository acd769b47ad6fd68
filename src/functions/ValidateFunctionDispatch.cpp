#include "functions/ValidateFunctionDispatch.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "bundle/Bundle.h"
#include "bundle/BundleManifest.h"
#include "bundle/VersionFloor.h"
#include "functions/BundleApplicatorBase.h"
#include "functions/ExceptionText.h"
#include "functions/UpdateLeftovers.h"
#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"
#include "xmllog/BAXMLDoc.h"

using namespace VornSupport;

namespace {

const VornObjectFactoryCreator<ValidateFunctionDispatch> oRegistration("validate");

// What the verified manifest says, and the version of its identity applied before (read only).
void recordManifest(BAXMLDoc& oAnswer, const BundleManifest& oManifest) {
    BAXMLDoc::SignedBundleFacts oFacts;
    oFacts.sIdentity = oManifest.identity();
    oFacts.sVersion = std::to_string(oManifest.version());
    oFacts.sSigner = oManifest.signer();
    if (oManifest.expires()) oFacts.sExpires = BundleManifest::timeText(*oManifest.expires());
    const std::optional<uint64_t> nApplied = VersionFloor().highest(oManifest.identity());
    if (nApplied) oFacts.sAppliedVersion = std::to_string(*nApplied);
    oAnswer.signedBundle(oFacts);
}

void recordFailure(BAXMLDoc& oAnswer, int nStatus) {
    oAnswer.SMStatus(nStatus);
    oAnswer.progressPercent(100);
}

}  // namespace

ValidateFunctionDispatch::~ValidateFunctionDispatch() = default;

VornString ValidateFunctionDispatch::execute(const VornProperties<VornString>& props) {
    KIVO_ENTER_METHOD();
    BAXMLDoc oAnswer;
    BundleApplicatorBase oApplicator;

    // Verified copies that a killed call left go; those of live calls are held and stay.
    UpdateLeftovers::removeVerifiedCopies();
    const char* const pszWhere = "ValidateFunctionDispatch::execute";
    const std::optional<int> nFailure = failureStatusOf(pszWhere, [&] {
        oApplicator.processBundleParameters(props, oAnswer);
        if (props.getProperty("requiresigned", "false") == "true") oAnswer.requireSigned(true);
        if (props.getProperty("allowolder", "false") == "true") oAnswer.allowOlder(true);
        const std::optional<int> nInvalid = failureStatusOf(pszWhere, [&] {
            Bundle oBundle(oAnswer, false);
            oAnswer.SMStatus(oBundle.validate(false, nullptr));
            if (const BundleManifest* pManifest = oBundle.manifest()) recordManifest(oAnswer, *pManifest);
        });
        if (nInvalid) recordFailure(oAnswer, *nInvalid);
        oAnswer.setDocDateTime();
        // The copy for the caller is a convenience: the answer is the result whether it was written.
        oAnswer.saveCallerCopy();
    });
    if (nFailure) {
        recordFailure(oAnswer, *nFailure);
        oAnswer.setDocDateTime();
    }
    // The answer has no file name: this only removes the extraction directory of a zipped bundle,
    // and there is no log to store.
    static_cast<void>(oAnswer.cleanup());
    return oAnswer.dumpRoot(false);
}
