// Character stepping for the ANSI code page, shared by every walk over paths and command lines.
#include "ansitext.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace ansitext {

const char* NextChar(const char* p)
{
    if (*p == '\0')
        return p;
    // Under code page 932 the bytes 0x83 0x5C are one character, so the step goes over both and no
    // caller sees 0x5C as a backslash. A single-byte code page has no lead bytes, and each step
    // there is one byte.
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0')
        return p + 2;
    return p + 1;
}

const char* LastChar(const char* text)
{
    const char* last = nullptr;
    // The walk starts at the front because a byte seen from the end does not tell whether it is a
    // character or the second half of one.
    for (const char* p = text; *p != '\0'; p = NextChar(p))
        last = p;
    return last;
}

const char* SeparatorAfter(const char* folder)
{
    const char* last = LastChar(folder);
    if (last != nullptr && *last == '\\' && last[1] == '\0')
        return "";
    return "\\";
}

bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *b != '\0') {
        const char* nextA = NextChar(a);
        const char* nextB = NextChar(b);
        // Equal widths let the byte loop below bring `b` to nextB just as `p` reaches nextA.
        if (nextA - a != nextB - b)
            return false;
        for (const char* p = a; p != nextA; ++p, ++b)
            if (*p != *b)
                return false;
        a = nextA;
    }
    // The loop also ends when one text is a prefix of the other; "ab" against "abc" leaves `b` on
    // "c" and fails here.
    return *a == '\0' && *b == '\0';
}

bool ConvertsBackTo(const char* text, size_t length, const wchar_t* wide, size_t wideLength)
{
    // Paths and registry texts of the kit stay far below this; a longer one is never taken
    // for exact.
    constexpr int kConvertedCapacity = 1024;
    // MultiByteToWideChar reports an error for a length of 0, so the empty text is settled before
    // the call.
    if (length == 0)
        return wideLength == 0;
    if (length > static_cast<size_t>(kConvertedCapacity) ||
        wideLength > static_cast<size_t>(kConvertedCapacity))
        return false;
    wchar_t converted[kConvertedCapacity] = {};
    // With an explicit length no terminator is converted or counted, so `count` compares directly
    // with wideLength.
    const int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), converted,
                                          kConvertedCapacity);
    return count > 0 && static_cast<size_t>(count) == wideLength &&
           std::memcmp(converted, wide, wideLength * sizeof(wchar_t)) == 0;
}

bool SpanConvertsBack(const char* text, const char* begin, const char* end, const wchar_t* wide)
{
    const size_t wideLength = std::wcslen(wide);
    // A null buffer of size 0 makes the call return only the number of UTF-16 units needed.
    const int before =
        begin == text
            ? 0
            : MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(begin - text), nullptr, 0);
    const int count = end == begin ? 0
                                   : MultiByteToWideChar(CP_ACP, 0, begin,
                                                         static_cast<int>(end - begin), nullptr, 0);
    if ((begin != text && before <= 0) || (end != begin && count <= 0))
        return false;
    const size_t place = static_cast<size_t>(before);
    const size_t spanLength = static_cast<size_t>(count);
    // This bound must come before the comparison, which reads spanLength units from `wide +
    // place`.
    if (place + spanLength > wideLength || (*end == '\0' && place + spanLength != wideLength))
        return false;
    return ConvertsBackTo(begin, static_cast<size_t>(end - begin), wide + place, spanLength);
}

} // namespace ansitext
