// Test build of the product's UI library for the component switch: it exports the four entry
// points (the .def file of each variant says which) and appends one line per event to the
// file named by QXUI_TEST_LOG, which the switch passes on with its environment:
//   attach VARIANT
//   RuAppInit VALUE / RuAppShutdown VALUE
//   RuStartComponent|RuStopComponent window=desktop|other code=LENGTH:HEX delta=TEXT zero=VALUE
//   detach FreeLibrary / detach exit
// Each export is defined through the pointer type the switch calls it by, so that a calling
// convention or argument list that differs from the switch's does not build.
#include "uilibrary.h"

#include <windows.h>

#include <type_traits>

#ifndef QXUI_VARIANT
#error QXUI_VARIANT must name the variant
#endif

namespace {

constexpr DWORD kLineSize = 1024;
constexpr DWORD kPathSize = 1024;
// The switch lends a buffer of 260 bytes and a terminator.
constexpr DWORD kProductCodeBufferSize = 261;
constexpr DWORD kTextLimit = 32;

void AppendLine(const char* line)
{
    char path[kPathSize] = {};
    const DWORD length = GetEnvironmentVariableA("QXUI_TEST_LOG", path, kPathSize);
    if (length == 0 || length >= kPathSize)
        return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, lstrlenA(line), &written, nullptr);
    WriteFile(file, "\r\n", 2, &written, nullptr);
    CloseHandle(file);
}

char HexDigit(unsigned value)
{
    return "0123456789abcdef"[value & 0xF];
}

// "LENGTH:HEX" of the text in the lent buffer, or "unterminated" when no zero byte lies
// within it.
void DescribeProductCode(const char* code, char* out)
{
    if (code == nullptr) {
        lstrcpyA(out, "null");
        return;
    }
    DWORD length = 0;
    while (length < kProductCodeBufferSize && code[length] != '\0')
        ++length;
    if (length == kProductCodeBufferSize) {
        lstrcpyA(out, "unterminated");
        return;
    }
    char* p = out + wsprintfA(out, "%lu:", length);
    for (DWORD i = 0; i < length; ++i) {
        const unsigned byte = static_cast<unsigned char>(code[i]);
        *p++ = HexDigit(byte >> 4);
        *p++ = HexDigit(byte);
    }
    *p = '\0';
}

// The text as it is when printable ASCII, with every other byte as \xNN; at most kTextLimit
// bytes of it.
void DescribeText(const char* text, char* out)
{
    if (text == nullptr) {
        lstrcpyA(out, "null");
        return;
    }
    char* p = out;
    for (DWORD i = 0; i < kTextLimit && text[i] != '\0'; ++i) {
        const unsigned byte = static_cast<unsigned char>(text[i]);
        if (byte > 0x20 && byte < 0x7F && byte != '\\') {
            *p++ = static_cast<char>(byte);
        } else {
            *p++ = '\\';
            *p++ = 'x';
            *p++ = HexDigit(byte >> 4);
            *p++ = HexDigit(byte);
        }
    }
    *p = '\0';
}

void LogRequest(const char* name, HWND window, char* productCode, const char* delta, DWORD* zero)
{
    char code[2 * kProductCodeBufferSize + 16] = {};
    DescribeProductCode(productCode, code);
    char text[4 * kTextLimit + 1] = {};
    DescribeText(delta, text);
    char value[16] = "null";
    if (zero != nullptr)
        wsprintfA(value, "%lu", *zero);
    char line[kLineSize] = {};
    wsprintfA(line, "%s window=%s code=%s delta=%s zero=%s", name,
              window == GetDesktopWindow() ? "desktop" : "other", code, text, value);
    AppendLine(line);
}

} // namespace

#ifdef QXUI_NEEDS_DEPENDENCY
// Imported from QXDEP50.dll, so the loader must find that DLL before this one can load.
extern "C" __declspec(dllimport) DWORD QxuiDependencyValue();
#endif

// A variant built with QXUI_REFUSE_ATTACH fails its load, as a library whose own start-up
// fails does.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        AppendLine("attach " QXUI_VARIANT);
#ifdef QXUI_NEEDS_DEPENDENCY
        if (QxuiDependencyValue() != 7)
            return FALSE;
#endif
#ifdef QXUI_REFUSE_ATTACH
        return FALSE;
#endif
    } else if (reason == DLL_PROCESS_DETACH) {
        // The loader passes a null reserved pointer when FreeLibrary unloads the library, and
        // a non-null one when the process ends with the library still loaded.
        AppendLine(reserved == nullptr ? "detach FreeLibrary" : "detach exit");
    }
    return TRUE;
}

extern "C" DWORD WINAPI RuAppInit(DWORD reserved)
{
    char line[kLineSize] = {};
    wsprintfA(line, "RuAppInit %lu", reserved);
    AppendLine(line);
    return 0x11;
}

extern "C" DWORD WINAPI RuAppShutdown(DWORD reserved)
{
    char line[kLineSize] = {};
    wsprintfA(line, "RuAppShutdown %lu", reserved);
    AppendLine(line);
    return 0x22;
}

extern "C" DWORD WINAPI RuStartComponent(HWND window, char* productCode, const char* delta,
                                         DWORD* zero)
{
    LogRequest("RuStartComponent", window, productCode, delta, zero);
    return 0x33;
}

extern "C" DWORD WINAPI RuStopComponent(HWND window, char* productCode, const char* delta,
                                        DWORD* zero)
{
    LogRequest("RuStopComponent", window, productCode, delta, zero);
    return 0x44;
}

// The exports must have exactly the types the switch calls them through.
static_assert(std::is_same_v<decltype(&RuAppInit), RuAppInitProc>);
static_assert(std::is_same_v<decltype(&RuAppShutdown), RuAppShutdownProc>);
static_assert(std::is_same_v<decltype(&RuStartComponent), RuStartComponentProc>);
static_assert(std::is_same_v<decltype(&RuStopComponent), RuStopComponentProc>);
