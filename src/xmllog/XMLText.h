#pragma once

#include "vornsupt/VornString.h"

// Makes sText valid UTF-8 made only of characters that XML 1.0 allows in content and attribute
// values: each invalid UTF-8 sequence, surrogate and the non-characters U+FFFE and U+FFFF become
// U+FFFD, control bytes other than tab, line feed and carriage return become blanks. Valid text is
// left unchanged.
void makeValidXMLText(VornSupport::VornString& sText);
