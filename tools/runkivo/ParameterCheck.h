#pragma once

#include <string>
#include <vector>

class Parameters;

// The mistakes in a call's parameters that the library would silently ignore or answer with
// nothing: an unknown function, a parameter the function does not read, a boolean option that is
// neither "true" nor "false". Each text names the mistake and, where one is close, the valid
// name; the library writes the same texts to its diagnostic log.
class ParameterCheck {
public:
    static std::vector<std::string> mistakes(const Parameters& oParameters);
};
