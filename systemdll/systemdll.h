// DLLs by name only from the system folder. The kit is run as SYSTEM from folders that others
// may write (the kit folder, the start folder, PATH): a DLL that Windows would look for there
// would run with the rights of whoever started the kit.
#pragma once

#include <windows.h>

namespace systemdll {

// First thing in each program: every later load by name searches the system folder only
// (SetDefaultDllDirectories, Windows 8, or Windows 7 with KB2533623). Where that function is
// missing, the current directory at least is taken out of the search (SetDllDirectoryA("")).
void LimitDllSearch();

// The DLL `fileName` of the system folder, by its full path; nullptr when it cannot be
// loaded (GetLastError tells why).
HMODULE LoadFromSystemFolder(const char* fileName);

// The DLL at the fully qualified `path`, the DLLs it needs in turn looked for in its own
// folder first and then in the system folder; never in the current directory, the program's
// folder or PATH where Windows has the search flags for it. nullptr when it cannot be loaded.
HMODULE LoadWithOwnFolderFirst(const char* path);

} // namespace systemdll
