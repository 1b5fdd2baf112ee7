// Walking 8-bit text of the ANSI code page one character at a time.
//
// Under a double-byte code page (932 and its kin) the second byte of a character may be any
// value from 0x40 up, a backslash or a double quote among them; such a byte is never a
// character of its own. A lead byte right before the terminator is a character of its own, so
// no walk ever steps past the terminating zero.
#pragma once

#include <cstddef>

namespace ansitext {

// The start of the character after the one at `p`; `p` itself when it is the terminator.
const char* NextChar(const char* p);

// The start of the last character of `text`, or nullptr for the empty text.
const char* LastChar(const char* text);

// What goes between a folder and a name in it: nothing when the folder's last character is a
// backslash, else a backslash (the empty folder included). By the last character, not the
// last byte: in code page 932 a name may end in a character whose second byte is 0x5C.
const char* SeparatorAfter(const char* folder);

// Whether the two texts are the same character for character.
bool SameText(const char* a, const char* b);

// Whether the first `length` bytes of `text` convert back from the ANSI code page to exactly
// the `wideLength` UTF-16 characters at `wide`, compared case-sensitively. The narrow
// functions write a character that the code page lacks as a similar one (best fit: U+FF41
// becomes "a" under 1252, U+00A5 a backslash under 932), and such a text names something else
// than the system does; this tells the two apart.
bool ConvertsBackTo(const char* text, size_t length, const wchar_t* wide, size_t wideLength);

// Whether the characters from `begin` up to `end` of `text` convert back (by ConvertsBackTo) to
// exactly the UTF-16 characters at the same place of `wide`, the text as the system holds it
// (GetCommandLineA's text and GetCommandLineW's): the place is where the characters before
// `begin` end once converted. When `end` is the end of `text`, `wide` must end there as well.
// A character before `begin` that the code page writes as more or fewer characters shifts the
// place, and the span then counts as not exact.
bool SpanConvertsBack(const char* text, const char* begin, const char* end, const wchar_t* wide);

} // namespace ansitext
