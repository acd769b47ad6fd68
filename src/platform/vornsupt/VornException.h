#pragma once

#include <exception>

#include "vornsupt/VornString.h"

namespace VornSupport {

// The one exception type of the system. Code 0 means "no status of its own"; other codes are
// status codes of the update log (272 marks an allocation failure while building XML).
class VornException : public std::exception {
public:
    explicit VornException(const VornString& sMessage, int nCode = 0);
    VornException(const VornUString& sMessage, int nCode);
    ~VornException() override;

    int getCode() const noexcept { return m_nCode; }
    // The message in its wide form; callers narrow it with the default locale.
    VornUString getMessage() const;
    // The message as stored (UTF-8).
    const VornString& message() const noexcept { return m_sMessage; }
    const char* what() const noexcept override { return m_sMessage.c_str(); }

private:
    VornString m_sMessage;
    int m_nCode;
};

// Raised by VornProperties::getProperty(name) when the name is absent; the message is the name.
class VornPropertyNotFound : public VornException {
public:
    explicit VornPropertyNotFound(const VornString& sName);
    ~VornPropertyNotFound() override;
};

}  // namespace VornSupport
