#include "functions/ValidateFunctionDispatch.h"

#include <exception>

#include "bundle/Bundle.h"
#include "functions/BundleApplicatorBase.h"
#include "functions/ExceptionText.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornObjectFactory.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/SMStatusCodes.h"

using namespace VornSupport;

namespace {

const VornObjectFactoryCreator<ValidateFunctionDispatch> oRegistration("validate");

void recordFailure(BAXMLDoc& oAnswer, int nStatus) {
    oAnswer.SMStatus(nStatus);
    oAnswer.progressPercent(100);
}

}  // namespace

ValidateFunctionDispatch::~ValidateFunctionDispatch() = default;

VornString ValidateFunctionDispatch::execute(const VornProperties<VornString>& props) {
    VornLogging::EnterMethod oTrace("ValidateFunctionDispatch::execute");
    BAXMLDoc oAnswer;
    BundleApplicatorBase oApplicator;

    try {
        oApplicator.processBundleParameters(props, oAnswer);
        if (props.getProperty("requiresigned", "false") == "true") oAnswer.requireSigned(true);
        try {
            Bundle oBundle(oAnswer, false);
            oAnswer.SMStatus(oBundle.validate(false, nullptr));
        } catch (const VornException& oError) {
            const int nStatus = exceptionStatus(oError);
            VLOG(1) << "ValidateFunctionDispatch::execute: VornException: \n"
                    << exceptionText(oError) << ". code=" << nStatus;
            recordFailure(oAnswer, nStatus);
        } catch (const std::exception& oError) {
            VLOG(1) << "ValidateFunctionDispatch::execute: std::exception: \n"
                    << oError.what() << ". code=" << SMSTATUS_UNKNOWN_EXCEPTION;
            recordFailure(oAnswer, SMSTATUS_UNKNOWN_EXCEPTION);
        }
        oAnswer.setDocDateTime();
        if (!oAnswer.logTarget().empty()) oAnswer.saveTo(oAnswer.logTarget(), false);
    } catch (const VornException& oError) {
        const int nStatus = exceptionStatus(oError);
        VLOG(1) << "ValidateFunctionDispatch::execute: VornException: \n"
                << exceptionText(oError) << ". code=" << nStatus;
        recordFailure(oAnswer, nStatus);
        oAnswer.setDocDateTime();
    } catch (const std::exception& oError) {
        VLOG(1) << "ValidateFunctionDispatch::execute: std::exception: \n"
                << oError.what() << ". code=" << SMSTATUS_UNKNOWN_EXCEPTION;
        recordFailure(oAnswer, SMSTATUS_UNKNOWN_EXCEPTION);
        oAnswer.setDocDateTime();
    }
    // The answer has no file name: this only removes the extraction directory of a zipped bundle.
    oAnswer.cleanup();
    return oAnswer.dumpRoot(false);
}
