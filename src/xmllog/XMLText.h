#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>

#include "vornsupt/VornString.h"

// Makes sText valid UTF-8 made only of characters that XML 1.0 allows in content and attribute
// values: each invalid UTF-8 sequence, surrogate and the non-characters U+FFFE and U+FFFF become
// U+FFFD, control bytes other than tab, line feed and carriage return become blanks. Valid text is
// left unchanged.
void makeValidXMLText(VornSupport::VornString& sText);

// Replaces every byte below 32 other than tab and line feed with a blank, as replaceControlCharSet
// does byte by byte.
void blankControlBytes(VornSupport::VornString& sText);

// Appends the text of sBytes to sText as decoding it in a UTF-8 locale and encoding it again gives:
// valid characters as they are, U+FFFE, U+FFFF and each invalid sequence as U+FFFD. With bMore, a
// sequence that the end of the block cuts off stays in sBytes to be decoded with the next block;
// everything else is taken out of sBytes.
void appendUtf8Block(VornSupport::VornString& sText, VornSupport::VornString& sBytes, bool bMore);

// A new text node of pDoc holding sText, or null when libxml2 has no memory for it. A large text is
// copied into memory asked for huge pages (sys::adviseHugePages) before it is touched.
xmlNodePtr newXMLTextNode(xmlDocPtr pDoc, const VornSupport::VornString& sText);

// A libxml2 output buffer that appends what is written to it to sText (which must outlive it); null
// when libxml2 has no memory for it.
xmlOutputBufferPtr newStringOutput(std::string& sText);

// About as many bytes as serialising pNode and everything below it gives, or a little more; for
// reserving room. Text that needs many character references may take more.
size_t estimatedSerialisedSize(xmlNodePtr pNode);
