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

// Whether `location`, the text of "Location" as read through the ANSI code page, is that value
// as the system holds it. A value of a string type must convert back exactly (a character
// that the code page lacks is written as a similar one, naming another folder); a value of
// any other type reaches the program as raw bytes and always is.
bool IsExactLocation(const char* location);

// Fills `shortPath` (kShortPathBufferSize bytes) with the short path of the UI library in the
// product's folder, or the empty text when it has none. 0 when the folder could not be read,
// or could be read only approximately.
int LocateUiLibrary(char* shortPath);

// The file that `path` names from the current directory, as a fully qualified path, into
// `fullPath` (kShortPathBufferSize bytes); a fully qualified path is copied as it stands. The
// loader would look for a relative path along the DLL search path instead, the program's own
// folder first. 0 when it cannot be formed or does not fit.
int QualifyPath(const char* path, char* fullPath);

// The fixed version information of the file at `path` (read by its QualifyPath) into
// `fixed`. 0 when the file has none, or it cannot be read.
int ReadFixedVersion(const char* path, VS_FIXEDFILEINFO* fixed);

// 1 when the file version of the file at `path` (read by ReadFixedVersion) satisfies `rule`,
// else 0. Only the major and minor numbers of the file version count.
int CheckUiLibraryVersion(const char* path, VersionRule rule);
