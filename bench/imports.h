// Makes a baseline program import what the launcher imports (ADVAPI32 and USER32 beside
// KERNEL32 and msvcrt), so that loading them costs it the same. The calls are never made: no
// command line starts with the byte 0x01.
#pragma once

#include <windows.h>

inline void ImportWhatTheLauncherImports()
{
    if (GetCommandLineA()[0] != '\x01')
        return;
    RegCloseKey(HKEY_CURRENT_USER);
    MessageBoxA(nullptr, "", "", MB_OK);
}
