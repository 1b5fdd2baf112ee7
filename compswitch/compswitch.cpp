// compswitch: asks the installed Quarvex product's UI library to start ("/STARTQXC") or to
// stop ("/STOPQXC") the product's components. It goes on only for a library of file version
// 7.x, loads it from the very path that was judged, and binds each entry point by name right
// before calling it, so that a library lacking one still gets the others. Nothing is shown or
// written, nothing the library answers is examined, and the exit code is always 0.
#include "cmdline.h"
#include "probe.h"
#include "product.h"
#include "releaserules.h"
#include "uilibrary.h"

#include <windows.h>

#include <cstring>
#include <type_traits>

namespace {

// 260 bytes of product code; the byte after them is never written, so the library always
// receives a terminated text.
constexpr DWORD kProductCodeCapacity = 260;
constexpr DWORD kProductCodeBufferSize = kProductCodeCapacity + 1;

constexpr const char kDelta[] = "Delta";

constexpr const char kStartOption[] = "/STARTQXC";
constexpr const char kStopOption[] = "/STOPQXC";

int ReadProductCode(BYTE* buffer, DWORD* size)
{
    return ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, kProductCodeValue, buffer, size);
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

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The tail is taken from the whole command line: mingw-w64's start-up code would cut
    // "compswitch.exe"/STOPQXC short of its option.
    const char* tail = cmdline::CommandLineTail(GetCommandLineA());

    char shortPath[kShortPathBufferSize];
    if (!PassesReleaseCheck(kSwitchRelease, shortPath))
        return 0;
    // The very file that was judged: a relative path handed to the loader would be looked for
    // along the DLL search path.
    char loadPath[kShortPathBufferSize] = {};
    if (!QualifyPath(shortPath, loadPath))
        return 0;

    // With the altered search path the library's own folder is searched first for the DLLs
    // it needs in turn.
    HMODULE module = LoadLibraryExA(loadPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return 0;

    CallAppInit(module);
    if (cmdline::HasOption(tail, kStartOption))
        CallStartComponent(module);
    else if (cmdline::HasOption(tail, kStopOption))
        CallStopComponent(module);
    CallAppShutdown(module);

    FreeLibrary(module);
    return 0;
}
