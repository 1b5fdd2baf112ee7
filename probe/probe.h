// The installation probe: finds the installed Quarvex product through its registry key and
// judges the file version of its UI library "QXUI50.dll". It only reads.
#pragma once

#include <windows.h>

// The short path buffer that LocateUiLibrary fills: 520 characters and the terminator.
constexpr DWORD kShortPathBufferSize = 521;

// What a program accepts of the UI library's file version; both parts are tests for equality.
struct VersionRule {
    WORD major;
    WORD minor;
    bool compareMinor;
};

// Reads one value of root\subkey into `data`, as the registry delivers it (no terminator is
// added). `size` holds the capacity on entry and the bytes stored on success. 1 or 0.
int ReadRegistryValue(HKEY root, const char* subkey, const char* valueName, BYTE* data,
                      DWORD* size);

// Fills `shortPath` (kShortPathBufferSize bytes) with the short path of the UI library in the
// product's folder, or the empty text when it has none. 0 when the folder could not be read.
int LocateUiLibrary(char* shortPath);

// 1 when the file version of the file at `path` satisfies `rule`, else 0.
int CheckUiLibraryVersion(const char* path, VersionRule rule);
