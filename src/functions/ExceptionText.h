#pragma once

#include <exception>
#include <optional>

#include "vornsupt/VornString.h"

namespace VornSupport {
class VornException;
}

// The message of a VornException narrowed with the default locale, as the function boundaries
// log and report it.
VornSupport::VornString exceptionText(const VornSupport::VornException& oError);

// The status a function boundary reports for a VornException: its code, or 3079 when it has none.
int exceptionStatus(const VornSupport::VornException& oError);

// Logs at level 1 what a function boundary caught and returns the status it reports:
// pszWhere + pszVornLabel + message + ". code=" + status for a VornException (exceptionStatus),
// pszWhere + pszStdLabel + what() + ". code=3079" for any other standard exception. Call it only
// inside a catch block; an exception of another type is thrown on.
int statusOfCaughtException(const char* pszWhere, const char* pszVornLabel = ": VornException: \n",
                            const char* pszStdLabel = ": std::exception: \n");

// Runs fnWork; returns nothing when it returned, else the status of what it threw, logged as
// statusOfCaughtException does.
template <class F>
std::optional<int> failureStatusOf(const char* pszWhere, F&& fnWork) {
    try {
        fnWork();
        return std::nullopt;
    } catch (const std::exception&) {
        return statusOfCaughtException(pszWhere);
    }
}
