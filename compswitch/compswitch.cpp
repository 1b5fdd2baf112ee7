// compswitch: asks the installed Quarvex product's UI library to start ("/STARTQXC") or to
// stop ("/STOPQXC") the product's components. It goes on only for a library of file version
// 7.x, loads it from the very path that was judged, and binds each entry point by name right
// before calling it, so that a library lacking one still gets the others. Nothing is shown,
// nothing the library answers is examined, and the exit code is 0; only "/LOG=PATH" writes a
// step log and "/EXITCODE" makes the exit code tell the outcome.
#include "cmdline.h"
#include "probe.h"
#include "product.h"
#include "releaserules.h"
#include "steplog.h"
#include "systemdll.h"
#include "uilibrary.h"
#include "versionfunctions.h"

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

// The switch's answer under "/EXITCODE".
constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;        // no product, or another release
constexpr int kExitNotLoaded = 2;      // the library could not be loaded, or its path formed
constexpr int kExitRequestMissing = 3; // the requested entry point is missing
constexpr int kExitLogFailed = 5;

// The run's step log, which the entry owns from its start to its end (nullptr without one),
// and whether the requested entry point was missing: what the calls tell the entry.
steplog::Log* g_stepLog = nullptr;
bool g_requestMissing = false;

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

DWORD LogMissing(const char* name)
{
    steplog::Step(g_stepLog, "", "%s: missing, skipped", name);
    return 0;
}

DWORD LogReturned(const char* name, DWORD result)
{
    steplog::Step(g_stepLog, "", "%s: returned %lu", name, result);
    return result;
}

DWORD CallAppInit(HMODULE module)
{
    const auto appInit = reinterpret_cast<RuAppInitProc>(BindEntryPoint(module, "RuAppInit"));
    if (appInit == nullptr)
        return LogMissing("RuAppInit");
    return LogReturned("RuAppInit", appInit(0));
}

DWORD CallAppShutdown(HMODULE module)
{
    const auto appShutdown =
        reinterpret_cast<RuAppShutdownProc>(BindEntryPoint(module, "RuAppShutdown"));
    if (appShutdown == nullptr)
        return LogMissing("RuAppShutdown");
    return LogReturned("RuAppShutdown", appShutdown(0));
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
    if (request == nullptr) {
        g_requestMissing = true;
        return LogMissing(name);
    }
    LoadProductCode(productCode);
    return LogReturned(name, request(GetDesktopWindow(), productCode, kDelta, &zero));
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

// Everything from the release check to the unload; the outcome under "/EXITCODE".
int Switch(const char* tail)
{
    char shortPath[kShortPathBufferSize];
    if (!PassesReleaseCheckLogged(kSwitchRelease, shortPath, g_stepLog))
        return kExitRefused;
    // The very file that was judged: a relative path handed to the loader would be looked for
    // along the DLL search path.
    char loadPath[kShortPathBufferSize] = {};
    if (!QualifyPath(shortPath, loadPath)) {
        steplog::Step(g_stepLog, "", "load: no full path for %s", shortPath);
        return kExitNotLoaded;
    }

    // The DLLs it needs in turn come from its own folder first, then from the system folder;
    // never from the start folder, the kit folder or PATH.
    HMODULE module = systemdll::LoadWithOwnFolderFirst(loadPath);
    if (module == nullptr) {
        steplog::Step(g_stepLog, "", "load: %s failed, error 0x%lx", loadPath, GetLastError());
        return kExitNotLoaded;
    }
    steplog::Step(g_stepLog, "", "load: %s", loadPath);

    CallAppInit(module);
    if (cmdline::HasOption(tail, kStartOption))
        CallStartComponent(module);
    else if (cmdline::HasOption(tail, kStopOption))
        CallStopComponent(module);
    CallAppShutdown(module);

    FreeLibrary(module);
    steplog::Step(g_stepLog, "", "unloaded");
    return g_requestMissing ? kExitRequestMissing : kExitSuccess;
}

const char* DescribeOutcome(int code)
{
    switch (code) {
    case kExitRefused:
        return "no product, or another release";
    case kExitNotLoaded:
        return "the library could not be loaded";
    case kExitRequestMissing:
        return "the requested entry point is missing";
    case kExitLogFailed:
        return "the log could not be opened or written";
    default:
        return "done";
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Before anything else: every later DLL by name from the system folder only (where
    // Windows can; systemdll.h), and the version functions from the system folder's own file.
    systemdll::LimitDllSearch();
    versionfunctions::Bind();
    // The tail is taken from the whole command line: mingw-w64's start-up code would cut
    // "compswitch.exe"/STOPQXC short of its option.
    const char* tail = cmdline::CommandLineTail(GetCommandLineA());
    const bool exitCode = cmdline::HasOption(tail, steplog::kExitCodeOption);
    steplog::Log log;
    steplog::OpenLog(GetCommandLineA(), GetCommandLineW(), &log);
    g_stepLog = &log;
    const bool start = cmdline::HasOption(tail, kStartOption);
    const bool stop = cmdline::HasOption(tail, kStopOption);
    const bool any = start || stop || log.asked || exitCode;
    steplog::Step(&log, "", "options:%s%s%s%s%s", start ? " /STARTQXC" : "",
                  stop ? " /STOPQXC" : "", log.asked ? " /LOG=" : "", exitCode ? " /EXITCODE" : "",
                  any ? "" : " none");
    steplog::Step(&log, "", "log: %s", log.path);

    int outcome = Switch(tail);
    if (outcome == kExitSuccess && log.failed)
        outcome = kExitLogFailed;
    steplog::Step(&log, "", "result: %d: %s%s", outcome, DescribeOutcome(outcome),
                  exitCode ? "" : " (the exit code is 0: no /EXITCODE)");
    if (outcome == kExitSuccess && log.failed)
        outcome = kExitLogFailed;
    steplog::CloseLog(&log);
    g_stepLog = nullptr;
    return exitCode ? outcome : 0;
}
