#pragma once

#include <string>

class AnswerDocument;

// What runkivo verify prints for people: the bundle's identity, version, signer and expiry as its
// verified manifest says them, the version of that identity applied before, the verdict on the
// signatures with the reasons of a refusal, and the status of the validate answer.
class VerifyReport {
public:
    static std::string format(const AnswerDocument& oAnswer);
};
