// compswitch: asks the installed Quarvex product's UI library to start ("/STARTQXC") or to
// stop ("/STOPQXC") the product's components. It goes on only for a library of file version
// 7.x, loads it from the very path that was judged, and binds each entry point by name right
// before calling it, so that a library lacking one still gets the others. Nothing is shown or
// written, nothing the library answers is examined, and the exit code is always 0.
#include "cmdline.h"
#include "probe.h"
#include "uilibrary.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr const char kProductKey[] = "SOFTWARE\\Orbenda\\Quarvex";

// Any 7.x release of the UI library speaks the interface called here.
constexpr VersionRule kSwitchRule = {7, 0, false};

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

// The product code is read only once the request's entry point is known to exist.
DWORD CallStartComponent(HMODULE module)
{
    char productCode[kProductCodeBufferSize] = {};
    DWORD zero = 0;
    const auto startComponent =
        reinterpret_cast<RuStartComponentProc>(BindEntryPoint(module, "RuStartComponent"));
    if (startComponent == nullptr)
        return 0;
    LoadProductCode(productCode);
    return startComponent(GetDesktopWindow(), productCode, kDelta, &zero);
}

DWORD CallStopComponent(HMODULE module)
{
    char productCode[kProductCodeBufferSize] = {};
    DWORD zero = 0;
    const auto stopComponent =
        reinterpret_cast<RuStopComponentProc>(BindEntryPoint(module, "RuStopComponent"));
    if (stopComponent == nullptr)
        return 0;
    LoadProductCode(productCode);
    return stopComponent(GetDesktopWindow(), productCode, kDelta, &zero);
}

// A path that is not fully qualified is looked for along the DLL search path by
// LoadLibraryExA (and with LOAD_WITH_ALTERED_SEARCH_PATH its outcome is undefined), so it
// might load a file other than the one judged. Only "X:\..." and "\\server\..." are loaded.
bool IsFullyQualified(const char* path)
{
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && path[2] == '\\';
    const bool unc = path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The tail is taken from the whole command line: mingw-w64's start-up code would cut
    // "compswitch.exe"/STOPQXC short of its option.
    const char* tail = cmdline::CommandLineTail(GetCommandLineA());

    char shortPath[kShortPathBufferSize];
    if (!LocateUiLibrary(shortPath))
        return 0;
    if (!CheckUiLibraryVersion(shortPath, kSwitchRule))
        return 0;
    if (!IsFullyQualified(shortPath))
        return 0;

    // With the altered search path the library's own folder is searched first for the DLLs
    // it needs in turn.
    HMODULE module = LoadLibraryExA(shortPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
