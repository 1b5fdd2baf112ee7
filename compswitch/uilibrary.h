// The entry points of the product's UI library "QXUI50.dll", as the component switch calls
// them. All four use the Windows API calling convention: on i686 the called function removes
// its arguments, so a pointer type of another convention would corrupt the caller's stack.
#pragma once

#include <windows.h>

// RuAppInit(0), right after the library is loaded.
typedef DWORD(WINAPI* RuAppInitProc)(DWORD reserved);

// RuAppShutdown(0), right before the library is unloaded.
typedef DWORD(WINAPI* RuAppShutdownProc)(DWORD reserved);

// The start and stop requests: the desktop window, the product code (8-bit text), the text
// "Delta", and a 32-bit variable holding 0.
typedef DWORD(WINAPI* RuStartComponentProc)(HWND window, char* productCode, const char* delta,
                                            DWORD* zero);
typedef DWORD(WINAPI* RuStopComponentProc)(HWND window, char* productCode, const char* delta,
                                           DWORD* zero);
