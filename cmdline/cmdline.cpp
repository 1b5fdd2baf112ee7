// The tail is formed here from the whole command line instead of taking what the start-up
// code hands WinMain: mingw-w64's start-up code ends a quoted program name at the next blank
// rather than at its closing quote, so "C:\kit\Ferrwind.exe"/DEBUG would lose its option.
#include "cmdline.h"

#include "ansitext.h"

#include <cstring>

namespace cmdline {

namespace {

bool IsBlankOrControl(char c)
{
    const unsigned char code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

} // namespace

const char* CommandLineTail(const char* commandLine)
{
    const char* p = commandLine;
    if (*p == '"') {
        p = ansitext::NextChar(p);
        while (*p != '\0' && *p != '"')
            p = ansitext::NextChar(p);
        if (*p == '"')
            ++p;
    } else {
        while (*p != '\0' && !IsBlankOrControl(*p))
            p = ansitext::NextChar(p);
    }
    while (IsBlankOrControl(*p))
        ++p;
    return p;
}

bool HasOption(const char* tail, const char* option)
{
    return FindOption(tail, option) != nullptr;
}

const char* FindOption(const char* tail, const char* option)
{
    const size_t length = std::strlen(option);
    for (const char* p = tail; *p != '\0'; p = ansitext::NextChar(p))
        if (std::strncmp(p, option, length) == 0)
            return p;
    return nullptr;
}

} // namespace cmdline
