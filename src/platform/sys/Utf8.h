#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sys {

// U+FFFD, the character that stands for what cannot be represented.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// True for a Unicode scalar value: at most U+10FFFF and not a surrogate.
bool isUnicodeScalar(uint32_t nCode);

// The number of bytes (1 to 4) of the UTF-8 form of the scalar value nCode.
size_t utf8Length(uint32_t nCode);

// Writes the UTF-8 form of the scalar value nCode at p and returns the end of what was written.
char* putUtf8(char* p, uint32_t nCode);
void appendUtf8(std::string& sText, uint32_t nCode);

// One step of strict UTF-8 decoding: overlong forms, surrogates and values above U+10FFFF are not
// valid.
struct Utf8Char {
    // Valid: the bytes of the character. Not valid: the bytes of the longest start of a valid
    // sequence found there (at least 1), which together stand for one replacement character.
    size_t nLength;
    uint32_t nCode;  // the character's value when valid
    bool bValid;
};

// Decodes the character at p[0]; REQUIRES nLeft > 0 bytes at p.
Utf8Char decodeUtf8Char(const unsigned char* p, size_t nLeft);

}  // namespace sys
