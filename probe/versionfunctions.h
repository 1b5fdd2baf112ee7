// The version functions that judge the UI library, taken from the system folder's
// version.dll by its full path. version.dll is no KnownDLL: imported statically, Windows would
// take the first version.dll in the program's own folder, before the program's first line.
#pragma once

#include <windows.h>

namespace versionfunctions {

// Exactly the types of the functions in version.dll.
typedef DWORD(WINAPI* GetFileVersionInfoSizeAProc)(LPCSTR fileName, LPDWORD handle);
typedef BOOL(WINAPI* GetFileVersionInfoAProc)(LPCSTR fileName, DWORD handle, DWORD length,
                                              LPVOID data);
typedef BOOL(WINAPI* VerQueryValueAProc)(LPCVOID block, LPCSTR subBlock, LPVOID* buffer,
                                         PUINT length);

struct Functions {
    GetFileVersionInfoSizeAProc getFileVersionInfoSize;
    GetFileVersionInfoAProc getFileVersionInfo;
    VerQueryValueAProc verQueryValue;
};

// Binds the functions once per process, from the system folder's version.dll; later calls
// answer what the first one found. Each program calls it first thing, before any other work.
// nullptr when the file cannot be loaded or lacks a function: no release is then readable.
const Functions* Bind();

// The same from the system folder's DLL `fileName`, bound anew; what Bind answers from then on.
const Functions* BindFrom(const char* fileName);

// Why the functions are not bound ("C:\Windows\system32\version.dll cannot be loaded, error
// 0x7e"), or the empty text when they are or no binding was tried.
const char* WhyUnbound();

} // namespace versionfunctions
