// Output goes to a console as wide text, so that the paths of the ANSI code page show as they
// are rather than through the console's OEM code page; redirected to a file or a pipe it goes
// as the bytes of the ANSI code page, as the kit's files hold them. The JSON form is ASCII
// and goes the same way.
#include "report.h"

#include "ansitext.h"
#include "json.h"

#include <windows.h>

#include <cstring>

namespace report {

namespace {

// The value column of the fields and the verdict column of the launch list.
constexpr size_t kLabelWidth = 20;
constexpr size_t kKeyWidth = 8;
constexpr size_t kVerdictWidth = 9;
// The verdict column of the seal's files: "a name that cannot be sealed" is the longest.
constexpr size_t kSealVerdictWidth = 16;

// Console output in pieces of whole characters of at most this many bytes.
constexpr int kWideChunkSize = 512;

constexpr size_t kWarningsBufferSize = 16384;
constexpr int kCountLineBufferSize = 64;
// "Result: " and a number, and the reason, which is a short text of the checker's own.
constexpr int kResultBufferSize = 256;
// The number of the JSON object's shape: a change to a key or to a value's kind changes it.
constexpr long kJsonFormatVersion = 2;
char g_warnings[kWarningsBufferSize];
size_t g_warningsUsed = 0;
int g_warningCount = 0;
int g_warningsLost = 0;
bool g_json = false;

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

void WriteText(const char* text)
{
    Write(text, std::strlen(text));
}

void WriteLine(const char* text)
{
    WriteText(text);
    WriteText("\r\n");
}

void PutPadded(const char* text, size_t width)
{
    WriteText(text);
    static const char kBlanks[] = "                                ";
    const size_t length = std::strlen(text);
    const size_t pad = length < width ? width - length : 1;
    Write(kBlanks, pad < sizeof kBlanks - 1 ? pad : sizeof kBlanks - 1);
}

void WriteField(const char* label, const char* value)
{
    WriteText("  ");
    PutPadded(label, kLabelWidth);
    WriteLine(value);
}

} // namespace

void UseJson()
{
    g_json = true;
    json::SetSink(Write);
}

bool WritesJson()
{
    return g_json;
}

void Put(const char* text)
{
    WriteText(text);
}

void PutLine(const char* text)
{
    WriteLine(text);
}

void BeginReport(const char* heading)
{
    if (g_json) {
        json::BeginObject(nullptr);
        json::Number("formatVersion", kJsonFormatVersion);
        return;
    }
    if (heading != nullptr)
        WriteLine(heading);
    WriteLine("");
}

void EndReport(int code, const char* why)
{
    if (g_json) {
        json::Number("exitCode", code);
        json::String("result", why);
        json::EndObject();
        json::Finish();
        return;
    }
    char result[kResultBufferSize] = {};
    wsprintfA(result, "Result: %d, %s", code, why);
    WriteLine(result);
}

void BeginSection(const char* heading, const char* key)
{
    if (g_json)
        json::BeginObject(key);
    else if (heading != nullptr)
        WriteLine(heading);
}

void EndSection()
{
    if (g_json)
        json::EndObject();
    else
        WriteLine("");
}

void BeginGroup(const char* key)
{
    if (g_json)
        json::BeginObject(key);
}

void EndGroup()
{
    if (g_json)
        json::EndObject();
}

void PutField(const char* label, const char* key, const char* value, const char* shown)
{
    if (g_json) {
        if (key != nullptr)
            json::String(key, value);
        return;
    }
    const char* text = shown != nullptr ? shown : value;
    if (label != nullptr && text != nullptr)
        WriteField(label, text);
}

void PutFlag(const char* key, bool value)
{
    if (g_json)
        json::Bool(key, value);
}

void PutNumber(const char* key, long value)
{
    if (g_json)
        json::Number(key, value);
}

void PutNote(const char* text)
{
    if (!g_json)
        WriteLine(text);
}

void PutWords(const char* label, const char* key, const char* const* words, int count,
              const char* none)
{
    if (g_json) {
        json::BeginArray(key);
        for (int i = 0; i < count; ++i)
            json::String(nullptr, words[i]);
        json::EndArray();
        return;
    }
    WriteText("  ");
    PutPadded(label, kLabelWidth);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            WriteText(" ");
        WriteText(words[i]);
    }
    WriteLine(count > 0 ? "" : none);
}

void BeginEntries()
{
    if (g_json)
        json::BeginArray("entries");
}

void PutEntry(const char* key, const char* verdict, const char* command, const char* note)
{
    if (g_json) {
        json::BeginObject(nullptr);
        json::String("key", key);
        json::String("verdict", verdict);
        json::String("command", command);
        json::String("note", note);
        json::EndObject();
        return;
    }
    WriteText("  ");
    PutPadded(key, kKeyWidth);
    PutPadded(verdict, kVerdictWidth);
    WriteLine(command != nullptr ? command : note != nullptr ? note : "");
}

void EndEntries()
{
    if (g_json)
        json::EndArray();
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
    if (g_json) {
        json::BeginArray("warnings");
        for (size_t at = 0; at < g_warningsUsed; at += std::strlen(g_warnings + at) + 1)
            json::String(nullptr, g_warnings + at);
        json::EndArray();
        json::Number("warningsLeftOut", g_warningsLost);
        return;
    }
    WriteLine("Warnings");
    if (g_warningCount == 0) {
        WriteLine("  none");
    } else {
        for (size_t at = 0; at < g_warningsUsed; at += std::strlen(g_warnings + at) + 1) {
            WriteText("  - ");
            WriteLine(g_warnings + at);
        }
    }
    if (g_warningsLost > 0) {
        char more[kCountLineBufferSize] = {};
        wsprintfA(more, "  ... and %d more", g_warningsLost);
        WriteLine(more);
    }
    WriteLine("");
}

void BeginSealFiles()
{
    if (g_json)
        json::BeginArray("files");
}

void PutSealFile(const char* name, const char* verdict, const char* listed, const char* found)
{
    // A path of the kit folder in UTF-16: the kit folder's 260 characters and a relative path.
    constexpr int kWideNameBufferSize = 1024;
    wchar_t wide[kWideNameBufferSize] = {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, kWideNameBufferSize);
    if (g_json) {
        json::BeginObject(nullptr);
        json::StringWide("name", wide, length > 0 ? static_cast<size_t>(length - 1) : 0);
        json::String("verdict", verdict);
        json::String("listed", listed);
        json::String("found", found);
        json::EndObject();
        return;
    }
    // The text is in the ANSI code page: a character that it lacks is shown as "?".
    char shown[kWideNameBufferSize] = {};
    if (length <= 0 || WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, shown,
                                           kWideNameBufferSize, "?", nullptr) <= 0)
        shown[0] = '\0';
    WriteText("  ");
    PutPadded(verdict, kSealVerdictWidth);
    WriteLine(shown);
}

void EndSealFiles()
{
    if (g_json)
        json::EndArray();
}

} // namespace report
