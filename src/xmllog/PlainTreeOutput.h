#pragma once

#include <libxml/tree.h>

#include <string>

// Appends to sText what xmlNodeDumpOutput(buffer, pDoc, pElement, 0, 0, NULL) writes for pElement
// (UTF-8, not indented), written here instead of through libxml2's output buffer, which costs a call
// and a copy for every name, quote and value: a log of many small entries is written in a third of
// the time. Only the trees update logs are made of are written here: an XML document without
// encoding declaration, elements and attributes without namespaces, attribute values of text only,
// text nodes (each shorter than LongTextStandIns::kLongText: long ones are that code's), all valid
// UTF-8 without control characters but tab, line feed and carriage return. For anything else, and
// unless this libxml2 was seen to write a sample of every case byte for byte so (checked once per
// process), it returns false and sText is as it was: libxml2 is to write the tree.
bool appendPlainTree(xmlDocPtr pDoc, xmlNodePtr pElement, std::string& sText);
