#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// How libxml2 writes the content of a text node. A document saved without an encoding is written in
// ASCII: every other character becomes a hexadecimal character reference, a carriage return "&#xD;".
// A node dumped as UTF-8 keeps its characters, a carriage return becomes "&#13;". Both write <, >
// and & as "&lt;", "&gt;" and "&amp;".
enum class TextEscaping { eAsciiReferences, eUtf8 };

// A comment's text that no document holds by chance: pszPrefix, the time and pOwner's address. It
// holds no "--".
std::string uniqueCommentText(const char* pszPrefix, const void* pOwner);

// The number of bytes libxml2 writes for the nLength bytes of text at p, or false when this code
// does not write them itself: with eAsciiReferences, text that is not valid UTF-8 (overlong forms and
// surrogates included) or holds a character that XML does not allow (libxml2 reports an error there).
bool escapedTextSize(const unsigned char* p, size_t nLength, TextEscaping eEscaping, size_t& nSize);

// Writes the nLength bytes of text at p as libxml2 writes them, at pOut; returns the end of what was
// written. REQUIRES escapedTextSize() true for the text and room for that many bytes at pOut.
char* writeEscapedText(const unsigned char* p, size_t nLength, TextEscaping eEscaping, char* pOut);

// libxml2 writes the content of a text node one character at a time, slowly for a log of many
// megabytes. While an object lives, the long text nodes below the elements given to standIn() are
// replaced by comments whose text occurs nowhere else; expand() turns what libxml2 wrote for the
// document then into exactly the bytes it writes for the document with its texts, each text escaped
// here. The texts are put back when the object goes, and nothing else in the document changes.
//
// A text is only stood in for when this libxml2 was seen to escape a sample of every kind of
// character as writeEscapedText() does (checked once per process), so that a library that writes
// some character differently gets its own output back. Serialise without indentation: a comment in
// place of a text must not change how what is around it is written. Not copyable.
class LongTextStandIns {
public:
    // Texts of at least this many bytes are stood in for.
    static constexpr size_t kLongText = 64 * 1024;

    LongTextStandIns(xmlDocPtr pDoc, TextEscaping eEscaping);
    ~LongTextStandIns();
    LongTextStandIns(const LongTextStandIns&) = delete;
    LongTextStandIns& operator=(const LongTextStandIns&) = delete;

    // Stands in for the long text nodes below pElement (never pElement itself). A text that cannot be
    // stood in for (no memory for its comment, or text this code does not write) is left in place.
    void standIn(xmlNodePtr pElement);
    bool empty() const { return m_oStandIns.empty(); }
    // sSerialised with each stand-in's comment, written by libxml2 as "<!--" text "-->", replaced by
    // its text as libxml2 writes it; the result is made at its final size at once. sSerialised is
    // used up.
    std::string expand(std::string&& sSerialised) const;
    // Writes what expand() makes of sSerialised through fWrite, in parts of at most a few hundred
    // KiB, without making the whole at once. False as soon as fWrite returns false.
    using Writer = std::function<bool(const char* pBytes, size_t nLength)>;
    bool write(const std::string& sSerialised, const Writer& fWrite) const;

private:
    struct StandIn {
        xmlNodePtr pText;
        xmlNodePtr pComment;
        size_t nLength;
        size_t nEscapedSize;
    };
    // A stand-in's comment in a serialisation: where it starts, its length.
    struct Found {
        size_t nAt;
        size_t nLength;
        const StandIn* pStandIn;
    };
    bool replace(xmlNodePtr pText);
    std::vector<Found> find(const std::string& sText) const;
    // The stand-in whose comment starts at nStart in sText, and the comment's length; null when none does.
    const StandIn* standInAt(const std::string& sText, size_t nStart, size_t& nLength) const;

    xmlDocPtr m_pDoc;
    TextEscaping m_eEscaping;
    bool m_bUsable;
    std::string m_sMark;
    std::vector<StandIn> m_oStandIns;
};
