// Output goes to a console as wide text, so that the paths of the ANSI code page show as they
// are rather than through the console's OEM code page; redirected to a file or a pipe it goes
// as the bytes of the ANSI code page, as the kit's files hold them.
#include "report.h"

#include "ansitext.h"

#include <windows.h>

#include <cstring>

namespace report {

namespace {

// The value column of the fields and the verdict column of the launch list.
constexpr size_t kLabelWidth = 20;
constexpr size_t kKeyWidth = 8;
constexpr size_t kVerdictWidth = 9;

// Console output in pieces of whole characters of at most this many bytes.
constexpr int kWideChunkSize = 512;

constexpr size_t kWarningsBufferSize = 16384;
constexpr int kCountLineBufferSize = 64;
char g_warnings[kWarningsBufferSize];
size_t g_warningsUsed = 0;
int g_warningCount = 0;
int g_warningsLost = 0;

void WriteToConsole(HANDLE out, const char* text, size_t length)
{
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        // Cut on a character boundary: a double-byte character must reach the conversion whole.
        const char* stop = p;
        for (;;) {
            const char* next = ansitext::NextChar(stop);
            if (next == stop || next > end || next - p > kWideChunkSize)
                break;
            stop = next;
        }
        if (stop == p)
            stop = p + 1;
        wchar_t wide[kWideChunkSize] = {};
        const int count =
            MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(stop - p), wide, kWideChunkSize);
        DWORD written = 0;
        WriteConsoleW(out, wide, static_cast<DWORD>(count), &written, nullptr);
        p = stop;
    }
}

void Write(const char* text, size_t length)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || length == 0)
        return;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteToConsole(out, text, length);
        return;
    }
    DWORD written = 0;
    WriteFile(out, text, static_cast<DWORD>(length), &written, nullptr);
}

void PutPadded(const char* text, size_t width)
{
    Put(text);
    static const char kBlanks[] = "                                ";
    const size_t length = std::strlen(text);
    const size_t pad = length < width ? width - length : 1;
    Write(kBlanks, pad < sizeof kBlanks - 1 ? pad : sizeof kBlanks - 1);
}

} // namespace

void Put(const char* text)
{
    Write(text, std::strlen(text));
}

void PutLine(const char* text)
{
    Put(text);
    Put("\r\n");
}

void PutField(const char* label, const char* value)
{
    Put("  ");
    PutPadded(label, kLabelWidth);
    PutLine(value);
}

void PutEntry(const char* key, const char* verdict, const char* text)
{
    Put("  ");
    PutPadded(key, kKeyWidth);
    PutPadded(verdict, kVerdictWidth);
    PutLine(text);
}

void AddWarning(const char* first, const char* second, const char* third, const char* fourth,
                const char* fifth, const char* sixth)
{
    const char* const pieces[] = {first, second, third, fourth, fifth, sixth};
    size_t length = 0;
    for (const char* piece : pieces)
        length += std::strlen(piece);
    ++g_warningCount;
    if (g_warningsUsed + length + 1 > kWarningsBufferSize) {
        ++g_warningsLost;
        return;
    }
    for (const char* piece : pieces) {
        const size_t size = std::strlen(piece);
        std::memcpy(g_warnings + g_warningsUsed, piece, size);
        g_warningsUsed += size;
    }
    g_warnings[g_warningsUsed++] = '\0';
}

int WarningCount()
{
    return g_warningCount;
}

void PutWarnings()
{
    PutLine("Warnings");
    if (g_warningCount == 0) {
        PutLine("  none");
        return;
    }
    for (size_t at = 0; at < g_warningsUsed; at += std::strlen(g_warnings + at) + 1) {
        Put("  - ");
        PutLine(g_warnings + at);
    }
    if (g_warningsLost > 0) {
        char more[kCountLineBufferSize] = {};
        wsprintfA(more, "  ... and %d more", g_warningsLost);
        PutLine(more);
    }
}

} // namespace report
