// A DLL as an attacker would plant it where the kit's programs might look for a DLL by name:
// the kit folder, the start folder, a PATH folder. It does no harm; its DllMain appends
//   attach NAME in IMAGE
// to the file named by KIT_PLANTED_LOG, so that a test sees that planted code ran, and in
// which process. The version.dll variant also exports the version functions, implemented by
// the system folder's own version.dll, and records each call ("call FUNCTION in IMAGE"): Wine's
// own user32 imports version.dll, so that one is loaded under "version=n,b" whatever the
// program does, but the program itself must never call it. The dependency variant exports
// what the UI library's test build needs, so that a library that got it works as usual.
#include <windows.h>

#ifndef PLANTED_NAME
#error PLANTED_NAME must name the DLL
#endif

namespace {

constexpr DWORD kPathSize = 1024;
constexpr DWORD kLineSize = 3 * 1024;

void Record(const char* what)
{
    char path[kPathSize] = {};
    const DWORD length = GetEnvironmentVariableA("KIT_PLANTED_LOG", path, kPathSize);
    if (length == 0 || length >= kPathSize)
        return;
    char image[kPathSize] = {};
    GetModuleFileNameA(nullptr, image, kPathSize);
    char line[kLineSize] = {};
    const int size = wsprintfA(line, "%s %s in %s\r\n", what, PLANTED_NAME, image);
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        Record("attach");
    return TRUE;
}

#ifdef PLANTED_VERSION
namespace {

typedef void (*AnyFunction)();

// The system folder's version.dll, by its full path, loaded at the first call (never in
// DllMain).
AnyFunction Real(const char* name)
{
    char path[kPathSize] = {};
    const UINT length = GetSystemDirectoryA(path, kPathSize - 16);
    lstrcpyA(path + length, "\\version.dll");
    const HMODULE real = LoadLibraryA(path);
    return real == nullptr ? nullptr : reinterpret_cast<AnyFunction>(GetProcAddress(real, name));
}

template <typename Function> Function RealAs(const char* name, const char* call)
{
    Record(call);
    return reinterpret_cast<Function>(Real(name));
}

} // namespace

// Exported under the version functions' names by the variant's .def file.
extern "C" DWORD WINAPI PlantedSizeA(LPCSTR file, LPDWORD handle)
{
    typedef DWORD(WINAPI * Proc)(LPCSTR, LPDWORD);
    const Proc real = RealAs<Proc>("GetFileVersionInfoSizeA", "call GetFileVersionInfoSizeA");
    return real == nullptr ? 0 : real(file, handle);
}
extern "C" DWORD WINAPI PlantedSizeW(LPCWSTR file, LPDWORD handle)
{
    typedef DWORD(WINAPI * Proc)(LPCWSTR, LPDWORD);
    const Proc real = RealAs<Proc>("GetFileVersionInfoSizeW", "call GetFileVersionInfoSizeW");
    return real == nullptr ? 0 : real(file, handle);
}
extern "C" BOOL WINAPI PlantedInfoA(LPCSTR file, DWORD handle, DWORD length, LPVOID data)
{
    typedef BOOL(WINAPI * Proc)(LPCSTR, DWORD, DWORD, LPVOID);
    const Proc real = RealAs<Proc>("GetFileVersionInfoA", "call GetFileVersionInfoA");
    return real == nullptr ? FALSE : real(file, handle, length, data);
}
extern "C" BOOL WINAPI PlantedInfoW(LPCWSTR file, DWORD handle, DWORD length, LPVOID data)
{
    typedef BOOL(WINAPI * Proc)(LPCWSTR, DWORD, DWORD, LPVOID);
    const Proc real = RealAs<Proc>("GetFileVersionInfoW", "call GetFileVersionInfoW");
    return real == nullptr ? FALSE : real(file, handle, length, data);
}
extern "C" BOOL WINAPI PlantedQueryA(LPCVOID block, LPCSTR sub, LPVOID* buffer, PUINT length)
{
    typedef BOOL(WINAPI * Proc)(LPCVOID, LPCSTR, LPVOID*, PUINT);
    const Proc real = RealAs<Proc>("VerQueryValueA", "call VerQueryValueA");
    return real == nullptr ? FALSE : real(block, sub, buffer, length);
}
extern "C" BOOL WINAPI PlantedQueryW(LPCVOID block, LPCWSTR sub, LPVOID* buffer, PUINT length)
{
    typedef BOOL(WINAPI * Proc)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    const Proc real = RealAs<Proc>("VerQueryValueW", "call VerQueryValueW");
    return real == nullptr ? FALSE : real(block, sub, buffer, length);
}
#endif

#ifdef PLANTED_DEPENDENCY
// What the UI library's test build imports from QXDEP50.dll.
extern "C" DWORD QxuiDependencyValue()
{
    Record("call QxuiDependencyValue");
    return 7;
}
#endif
