// The version functions, bound once for the whole program from the system folder's
// version.dll. The module stays loaded until the process ends.
#include "versionfunctions.h"

#include "systemdll.h"

namespace {

constexpr char kVersionDll[] = "version.dll";

// The system folder; its path of the DLL (the folder, a separator and a name of the kit's
// own); the reason, with that path, a function's name and the words around them.
constexpr UINT kFolderBufferSize = MAX_PATH + 1;
constexpr UINT kPathBufferSize = 2 * MAX_PATH;
constexpr UINT kWhyBufferSize = kPathBufferSize + 64;

// What the whole program shares: the bound functions (valid only while `g_bound`), whether a
// binding was tried, and why it failed.
versionfunctions::Functions g_functions = {};
bool g_tried = false;
bool g_bound = false;
char g_why[kWhyBufferSize] = {};

typedef void (*AnyFunction)();

AnyFunction Function(HMODULE module, const char* name)
{
    return reinterpret_cast<AnyFunction>(GetProcAddress(module, name));
}

// The path the DLL was looked for at, for the reason: the system folder and the name, into
// `path` (kPathBufferSize bytes).
void SystemPath(const char* fileName, char* path)
{
    char folder[kFolderBufferSize] = {};
    const UINT length = GetSystemDirectoryA(folder, kFolderBufferSize);
    if (length == 0 || length >= kFolderBufferSize)
        wsprintfA(path, "%s of the system folder", fileName);
    else
        wsprintfA(path, "%s\\%s", folder, fileName);
}

} // namespace

namespace versionfunctions {

const Functions* BindFrom(const char* fileName)
{
    g_tried = true;
    g_bound = false;
    g_functions = Functions{};
    g_why[0] = '\0';
    char path[kPathBufferSize] = {};
    SystemPath(fileName, path);

    const HMODULE module = systemdll::LoadFromSystemFolder(fileName);
    if (module == nullptr) {
        wsprintfA(g_why, "%s cannot be loaded, error 0x%lx", path, GetLastError());
        return nullptr;
    }
    Functions bound = {};
    bound.getFileVersionInfoSize =
        reinterpret_cast<GetFileVersionInfoSizeAProc>(Function(module, "GetFileVersionInfoSizeA"));
    bound.getFileVersionInfo =
        reinterpret_cast<GetFileVersionInfoAProc>(Function(module, "GetFileVersionInfoA"));
    bound.verQueryValue = reinterpret_cast<VerQueryValueAProc>(Function(module, "VerQueryValueA"));
    const char* missing = nullptr;
    if (bound.getFileVersionInfoSize == nullptr)
        missing = "GetFileVersionInfoSizeA";
    else if (bound.getFileVersionInfo == nullptr)
        missing = "GetFileVersionInfoA";
    else if (bound.verQueryValue == nullptr)
        missing = "VerQueryValueA";
    if (missing != nullptr) {
        wsprintfA(g_why, "%s has no function %s", path, missing);
        return nullptr;
    }
    g_functions = bound;
    g_bound = true;
    return &g_functions;
}

const Functions* Bind()
{
    if (!g_tried)
        return BindFrom(kVersionDll);
    return g_bound ? &g_functions : nullptr;
}

const char* WhyUnbound()
{
    return g_why;
}

} // namespace versionfunctions
