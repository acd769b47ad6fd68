#pragma once

// Reports that libxml2 could not allocate what sWhat names ("SMStatus node"): logs
// "<pszMethod>: could not create <pszWhat>" at level 1 and throws VornException
// "<pszMethod>: unable to allocate <pszWhat>" with code 272.
[[noreturn]] void throwXMLAllocationFailure(const char* pszMethod, const char* pszWhat);
