// Where the programs' DLLs come from. The functions that limit the search came with Windows 8
// (and KB2533623 for Windows 7), so they are looked up at run time: a static import of them
// would keep the programs from starting at all on an older Windows.
#include "systemdll.h"

#include <cstring>

namespace {

// A full path in the system folder: the folder, a separator, a DLL's name.
constexpr UINT kSystemPathBufferSize = MAX_PATH + 1;

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD directoryFlags);

// GetProcAddress answers with one generic function type; void (*)() is the type that
// converts to any other function pointer type without a cast warning.
typedef void (*AnyFunction)();

AnyFunction KernelFunction(const char* name)
{
    // kernel32 is in every process from its start; this takes no load.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr)
        return nullptr;
    return reinterpret_cast<AnyFunction>(GetProcAddress(kernel, name));
}

// Whether this Windows has the LOAD_LIBRARY_SEARCH_* flags: they came with the same update
// as SetDefaultDllDirectories and AddDllDirectory.
bool HasSearchFlags()
{
    return KernelFunction("SetDefaultDllDirectories") != nullptr &&
           KernelFunction("AddDllDirectory") != nullptr;
}

} // namespace

#ifdef __MINGW32__
// The program's load configuration, a second layer under LimitDllSearch: the DLLs that its
// static imports need in turn are looked for in the system folder only (DependentLoadFlags,
// which Windows 10 1607 and later read; Reserved1 in the headers of this toolchain). GNU ld
// leaves the PE header's load configuration directory empty; tools/pe-finish.py points it
// here. MSVC's runtime brings a load configuration of its own (/DEPENDENTLOADFLAG sets it).
namespace {

constexpr IMAGE_LOAD_CONFIG_DIRECTORY ProgramLoadConfig()
{
    IMAGE_LOAD_CONFIG_DIRECTORY config = {};
    config.Size = sizeof config;
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
    return config;
}

} // namespace

extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used;
extern "C" __attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used =
    ProgramLoadConfig();
#endif

namespace systemdll {

void LimitDllSearch()
{
    const auto setDefault =
        reinterpret_cast<SetDefaultDllDirectoriesProc>(KernelFunction("SetDefaultDllDirectories"));
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // An older Windows still searches the program's folder and PATH, but no longer the
    // current directory.
    SetDllDirectoryA("");
}

HMODULE LoadFromSystemFolder(const char* fileName)
{
    char path[kSystemPathBufferSize] = {};
    const UINT length = GetSystemDirectoryA(path, kSystemPathBufferSize);
    const size_t nameLength = std::strlen(fileName);
    // The folder, a separator, the name and the terminator must fit.
    if (length == 0 || length + 1 + nameLength >= kSystemPathBufferSize) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    path[length] = '\\';
    std::memcpy(path + length + 1, fileName, nameLength + 1);
    return LoadWithOwnFolderFirst(path);
}

HMODULE LoadWithOwnFolderFirst(const char* path)
{
    if (HasSearchFlags())
        return LoadLibraryExA(path, nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the flags: the DLL's own folder first, then the standard order, which after
    // LimitDllSearch no longer holds the current directory but still holds PATH.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace systemdll
