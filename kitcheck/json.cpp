// One member per line, indented by its depth. The output is gathered into a buffer and handed
// to the sink in large pieces: one write per escaped character would cost a system call each.
#include "json.h"

#include "ansitext.h"

#include <windows.h>

#include <cstring>

namespace json {

namespace {

constexpr size_t kBufferSize = 4096;
// Room for the longest piece that Put takes at once: an escape, a number or a short literal.
constexpr size_t kLongestPiece = 32;

Sink g_sink = nullptr;
char g_buffer[kBufferSize];
size_t g_used = 0;
// The open objects and arrays, and whether each has a member yet.
int g_depth = 0;
bool g_hasMember[kMaxDepth + 1] = {};
// Objects and arrays opened beyond kMaxDepth: their contents are left out.
int g_skipped = 0;

void Flush()
{
    if (g_sink != nullptr && g_used > 0)
        g_sink(g_buffer, g_used);
    g_used = 0;
}

void Put(const char* text, size_t length)
{
    if (length > kBufferSize - g_used) {
        Flush();
        if (length > kBufferSize) {
            if (g_sink != nullptr)
                g_sink(text, length);
            return;
        }
    }
    std::memcpy(g_buffer + g_used, text, length);
    g_used += length;
}

void Put(const char* text)
{
    Put(text, std::strlen(text));
}

void NewLine()
{
    Put("\r\n");
    for (int i = 0; i < g_depth; ++i)
        Put("  ");
}

// Writes what comes before a value: the comma after the previous member, the line, the key.
// False while the value is left out.
bool BeginValue(const char* key)
{
    if (g_skipped > 0)
        return false;
    if (g_depth > 0) {
        if (g_hasMember[g_depth])
            Put(",");
        g_hasMember[g_depth] = true;
        NewLine();
    }
    if (key != nullptr) {
        Quote(key);
        Put(": ");
    }
    return true;
}

void PutUnit(wchar_t unit)
{
    char piece[kLongestPiece] = {};
    switch (unit) {
    case L'"':
        Put("\\\"");
        return;
    case L'\\':
        Put("\\\\");
        return;
    case L'\b':
        Put("\\b");
        return;
    case L'\f':
        Put("\\f");
        return;
    case L'\n':
        Put("\\n");
        return;
    case L'\r':
        Put("\\r");
        return;
    case L'\t':
        Put("\\t");
        return;
    default:
        break;
    }
    if (unit < 0x20 || unit >= 0x7F) {
        wsprintfA(piece, "\\u%04x", static_cast<unsigned>(unit));
        Put(piece);
        return;
    }
    piece[0] = static_cast<char>(unit);
    Put(piece, 1);
}

void Open(const char* key, const char* bracket)
{
    if (!BeginValue(key)) {
        ++g_skipped;
        return;
    }
    if (g_depth == kMaxDepth) {
        Put("null");
        ++g_skipped;
        return;
    }
    Put(bracket);
    ++g_depth;
    g_hasMember[g_depth] = false;
}

void Close(const char* bracket)
{
    if (g_skipped > 0) {
        --g_skipped;
        return;
    }
    if (g_depth == 0)
        return;
    const bool hadMembers = g_hasMember[g_depth];
    --g_depth;
    if (hadMembers)
        NewLine();
    Put(bracket);
}

} // namespace

void SetSink(Sink sink)
{
    g_sink = sink;
}

void BeginObject(const char* key)
{
    Open(key, "{");
}

void EndObject()
{
    Close("}");
}

void BeginArray(const char* key)
{
    Open(key, "[");
}

void EndArray()
{
    Close("]");
}

void String(const char* key, const char* value)
{
    if (!BeginValue(key))
        return;
    if (value == nullptr)
        Put("null");
    else
        Quote(value);
}

void Number(const char* key, long value)
{
    if (!BeginValue(key))
        return;
    // A long in decimal, its sign and the terminator.
    constexpr int kNumberBufferSize = 24;
    char number[kNumberBufferSize] = {};
    wsprintfA(number, "%ld", value);
    Put(number);
}

void Bool(const char* key, bool value)
{
    if (BeginValue(key))
        Put(value ? "true" : "false");
}

void Null(const char* key)
{
    if (BeginValue(key))
        Put("null");
}

void Finish()
{
    Put("\r\n");
    Flush();
    g_depth = 0;
    g_skipped = 0;
}

void Quote(const char* text)
{
    // A character of the ANSI code page is at most two bytes, and two UTF-16 units at most.
    constexpr int kWideCharSize = 4;
    constexpr wchar_t kReplacement = 0xFFFD;
    Put("\"");
    for (const char* p = text; *p != '\0';) {
        const char* next = ansitext::NextChar(p);
        const int size = static_cast<int>(next - p);
        wchar_t wide[kWideCharSize] = {};
        int count = 0;
        // NextChar takes a lead byte alone only right before the terminator.
        if (size > 1 || !IsDBCSLeadByte(static_cast<BYTE>(*p)))
            count = MultiByteToWideChar(CP_ACP, 0, p, size, wide, kWideCharSize);
        if (count <= 0) {
            wide[0] = kReplacement;
            count = 1;
        }
        for (int i = 0; i < count; ++i)
            PutUnit(wide[i]);
        p = next;
    }
    Put("\"");
}

void QuoteWide(const wchar_t* text, size_t length)
{
    Put("\"");
    for (size_t i = 0; i < length; ++i)
        PutUnit(text[i]);
    Put("\"");
}

void StringWide(const char* key, const wchar_t* text, size_t length)
{
    if (BeginValue(key))
        QuoteWide(text, length);
}

} // namespace json
