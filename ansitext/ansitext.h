// Walking 8-bit text of the ANSI code page one character at a time.
//
// Under a double-byte code page (932 and its kin) the second byte of a character may be any
// value from 0x40 up, a backslash or a double quote among them; such a byte is never a
// character of its own. A lead byte right before the terminator is a character of its own, so
// no walk ever steps past the terminating zero.
#pragma once

namespace ansitext {

// The start of the character after the one at `p`; `p` itself when it is the terminator.
const char* NextChar(const char* p);

// The start of the last character of `text`, or nullptr for the empty text.
const char* LastChar(const char* text);

// Whether the two texts are the same character for character.
bool SameText(const char* a, const char* b);

} // namespace ansitext
