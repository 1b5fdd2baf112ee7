// Character stepping for the ANSI code page, shared by every walk over paths and command lines.
#include "ansitext.h"

#include <windows.h>

namespace ansitext {

const char* NextChar(const char* p)
{
    if (*p == '\0')
        return p;
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0')
        return p + 2;
    return p + 1;
}

const char* LastChar(const char* text)
{
    const char* last = nullptr;
    for (const char* p = text; *p != '\0'; p = NextChar(p))
        last = p;
    return last;
}

bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *b != '\0') {
        const char* nextA = NextChar(a);
        const char* nextB = NextChar(b);
        if (nextA - a != nextB - b)
            return false;
        for (const char* p = a; p != nextA; ++p, ++b)
            if (*p != *b)
                return false;
        a = nextA;
    }
    return *a == '\0' && *b == '\0';
}

} // namespace ansitext
