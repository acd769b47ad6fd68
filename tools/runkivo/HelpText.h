#pragma once

// The text of runkivo --help: usage, options, every function and parameter, the exit codes.
class HelpText {
public:
    static const char* text();
};
