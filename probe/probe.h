// The installation probe: finds the installed Quarvex product through its registry key and
// judges the file version of its UI library. It only reads.
#pragma once

#include <windows.h>

// "Location": 260 bytes of folder, and a terminator that the read never writes.
constexpr DWORD kLocationCapacity = 260;
constexpr DWORD kLocationBufferSize = kLocationCapacity + 1;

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

// The UI library's path in the folder `location`: the folder, a separator unless it ends in
// one, and the library's name; 271 characters at the most.
constexpr DWORD kLibraryPathBufferSize = 521;
// The longest path of the UI library that the programs use: what the ANSI file functions take
// as Windows documents it, MAX_PATH with its terminating zero (Wine takes one more).
constexpr DWORD kLibraryPathCapacity = MAX_PATH - 1;
// Forms the UI library's path into `path` (kLibraryPathBufferSize bytes) and answers its length
// as the file functions count it: in UTF-16 characters, of the full path as well for one that
// is not fully qualified, whichever is longer. Over kLibraryPathCapacity, no library is found.
DWORD FormUiLibraryPath(const char* location, char* path);

// Fills `shortPath` (kShortPathBufferSize bytes) with the short path of the UI library in the
// product's folder, or the empty text when there is no such file. When the short form cannot
// be made of a file that is there, it holds the long path instead: the path that the programs
// then judge and load. 0 when the folder could not be read, or could be read only
// approximately (ReadLocation).
int LocateUiLibrary(char* shortPath);

// 1 when the file version of the file at `path` (read by ReadFixedVersion) satisfies `rule`,
// else 0. Only the major and minor numbers of the file version count.
int CheckUiLibraryVersion(const char* path, VersionRule rule);

// What reading "Location" came to.
enum LocationRead {
    kLocationRead,
    kNoProductKey,    // the product key is missing, or cannot be opened for reading
    kNoLocationValue, // the key has no value "Location"
    kLocationTooLong, // more than kLocationCapacity bytes
    kLocationUnreadable,
    // A text that the ANSI code page writes only approximately: a character it lacks became a
    // similar one, so the text names another folder than the value does.
    kLocationApproximated,
};

// Reads "Location" as LocateUiLibrary reads it, into `location` (kLocationBufferSize bytes,
// zero-filled first; left empty unless the value was read). `type` receives the value's
// registry type and `size` the bytes it holds (for a value too long: the bytes it needs).
// Only kLocationRead lets LocateUiLibrary go on. A value of a string type is used only when it
// converts back exactly; any other type reaches the program as its raw bytes.
LocationRead ReadLocation(char* location, DWORD* type, DWORD* size);

// The file that `path` names from the current directory, as a fully qualified path, into
// `fullPath` (kShortPathBufferSize bytes); a fully qualified path is copied as it stands. The
// loader would look for a relative path along the DLL search path instead, the program's own
// folder first. False when it cannot be formed or does not fit.
bool QualifyPath(const char* path, char* fullPath);

// The fixed version information of the file at `path` (read by its QualifyPath) into
// `fixed`. False when the file has none, or it cannot be read, and for every file when the
// system folder's version functions are not bound (versionfunctions::WhyUnbound says why).
bool ReadFixedVersion(const char* path, VS_FIXEDFILEINFO* fixed);
