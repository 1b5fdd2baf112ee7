// compswitch: asks the installed Quarvex product's UI library to start ("/STARTQXC") or to
// stop ("/STOPQXC") the product's components. It goes on only for a library of file version
// 7.x, loads it from the very path that was judged, and binds each entry point by name right
// before calling it, so that a library lacking one still gets the others. Nothing is shown or
// written, nothing the library answers is examined, and the exit code is always 0.
#include "cmdline.h"
#include "probe.h"
#include "releaserules.h"
#include "uilibrary.h"

#include <windows.h>

#include <cstring>
#include <type_traits>

namespace {

constexpr const char kProductKey[] = "SOFTWARE\\Orbenda\\Quarvex";

// 260 bytes of product code; the byte after them is never written, so the library always
// receives a terminated text.
constexpr DWORD kProductCodeCapacity = 260;
constexpr DWORD kProductCodeBufferSize = kProductCodeCapacity + 1;

constexpr const char kDelta[] = "Delta";

int ReadProductCode(BYTE* buffer, DWORD* size)
{
    return ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, "ProductCode", buffer, size);
}

// Fills the zero-filled `productCode` (kProductCodeBufferSize bytes) with the product code.
// A value too long for the buffer fails the read and may leave the buffer's contents
// undefined; the library then gets the empty text, as when the value is missing.
void LoadProductCode(char* productCode)
{
    DWORD size = kProductCodeCapacity;
    if (!ReadProductCode(reinterpret_cast<BYTE*>(productCode), &size))
        std::memset(productCode, 0, kProductCodeBufferSize);
}

// GetProcAddress answers with one generic function type; void (*)() is the type that
// converts to any other function pointer type without a cast warning.
typedef void (*AnyEntryPoint)();

AnyEntryPoint BindEntryPoint(HMODULE module, const char* name)
{
    return reinterpret_cast<AnyEntryPoint>(GetProcAddress(module, name));
}

DWORD CallAppInit(HMODULE module)
{
    const auto appInit = reinterpret_cast<RuAppInitProc>(BindEntryPoint(module, "RuAppInit"));
    if (appInit == nullptr)
        return 0;
    return appInit(0);
}

DWORD CallAppShutdown(HMODULE module)
{
    const auto appShutdown =
        reinterpret_cast<RuAppShutdownProc>(BindEntryPoint(module, "RuAppShutdown"));
    if (appShutdown == nullptr)
        return 0;
    return appShutdown(0);
}

// The start and stop requests take the same arguments. The product code is read only once
// the request's entry point is known to exist.
DWORD CallComponentRequest(HMODULE module, const char* name)
{
    // Both are made ready before the entry point is bound, and both reach the library through
    // the pointers passed below, which cppcheck does not follow.
    // cppcheck-suppress unreadVariable
    char productCode[kProductCodeBufferSize] = {};
    // cppcheck-suppress unreadVariable
    DWORD zero = 0;
    const auto request = reinterpret_cast<RuStartComponentProc>(BindEntryPoint(module, name));
    if (request == nullptr)
        return 0;
    LoadProductCode(productCode);
    return request(GetDesktopWindow(), productCode, kDelta, &zero);
}

DWORD CallStartComponent(HMODULE module)
{
    return CallComponentRequest(module, "RuStartComponent");
}

DWORD CallStopComponent(HMODULE module)
{
    static_assert(std::is_same_v<RuStartComponentProc, RuStopComponentProc>,
                  "both requests are called through one pointer type");
    return CallComponentRequest(module, "RuStopComponent");
}

bool IsFullyQualified(const char* path)
{
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && path[2] == '\\';
    const bool unc = path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

// The path to load: the judged short path itself when it is fully qualified. A relative one
// (a "Location" without a drive, or the empty one, which names the root of the current
// drive) would be looked for along the DLL search path by LoadLibraryExA, with an undefined
// outcome under LOAD_WITH_ALTERED_SEARCH_PATH; it is resolved here against the same current
// directory that the judgement used, so that it still names the judged file. 0 when the
// resolved path does not fit.
int PathToLoad(const char* shortPath, char* loadPath)
{
    if (IsFullyQualified(shortPath)) {
        std::memcpy(loadPath, shortPath, std::strlen(shortPath) + 1);
        return 1;
    }
    const DWORD length = GetFullPathNameA(shortPath, kShortPathBufferSize, loadPath, nullptr);
    return length != 0 && length < kShortPathBufferSize ? 1 : 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The tail is taken from the whole command line: mingw-w64's start-up code would cut
    // "compswitch.exe"/STOPQXC short of its option.
    const char* tail = cmdline::CommandLineTail(GetCommandLineA());

    char shortPath[kShortPathBufferSize];
    if (!PassesReleaseCheck(kSwitchRelease, shortPath))
        return 0;
    char loadPath[kShortPathBufferSize] = {};
    if (!PathToLoad(shortPath, loadPath))
        return 0;

    // With the altered search path the library's own folder is searched first for the DLLs
    // it needs in turn.
    HMODULE module = LoadLibraryExA(loadPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return 0;

    CallAppInit(module);
    if (cmdline::HasOption(tail, "/STARTQXC"))
        CallStartComponent(module);
    else if (cmdline::HasOption(tail, "/STOPQXC"))
        CallStopComponent(module);
    CallAppShutdown(module);

    FreeLibrary(module);
    return 0;
}
