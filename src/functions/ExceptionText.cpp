#include "functions/ExceptionText.h"

#include "vocabulary/StatusCodes.h"
#include "vornsupt/VornException.h"
#include "vornsupt/VornLogging.h"
#include "vornsupt/VornStringUtilities.h"

using namespace VornSupport;

VornString exceptionText(const VornException& oError) {
    return VornStringUtilities::narrow(oError.getMessage(), VornLocaleFactory::getDefaultLocale(true));
}

int exceptionStatus(const VornException& oError) {
    return oError.getCode() != 0 ? oError.getCode() : SMSTATUS_UNKNOWN_EXCEPTION;
}

int statusOfCaughtException(const char* pszWhere, const char* pszVornLabel, const char* pszStdLabel) {
    try {
        throw;
    } catch (const VornException& oError) {
        const int nStatus = exceptionStatus(oError);
        VLOG(1) << pszWhere << pszVornLabel << exceptionText(oError) << ". code=" << nStatus;
        return nStatus;
    } catch (const std::exception& oError) {
        VLOG(1) << pszWhere << pszStdLabel << oError.what() << ". code=" << SMSTATUS_UNKNOWN_EXCEPTION;
        return SMSTATUS_UNKNOWN_EXCEPTION;
    }
}
