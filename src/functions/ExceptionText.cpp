#include "functions/ExceptionText.h"

#include "vornsupt/VornException.h"
#include "vornsupt/VornStringUtilities.h"
#include "xmllog/SMStatusCodes.h"

using namespace VornSupport;

VornString exceptionText(const VornException& oError) {
    return VornStringUtilities::narrow(oError.getMessage(), VornLocaleFactory::getDefaultLocale(true));
}

int exceptionStatus(const VornException& oError) {
    return oError.getCode() != 0 ? oError.getCode() : SMSTATUS_UNKNOWN_EXCEPTION;
}
