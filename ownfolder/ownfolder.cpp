// The own folder is taken from the narrow own path, since everything the programs do with it
// goes through the narrow functions, and checked against the wide one.
#include "ownfolder.h"

#include "ansitext.h"

#include <windows.h>

#include <cstring>

namespace ownfolder {

namespace {

// Splits a full path into its drive ("C:") and its folder up to and including the last
// separator. Walked by characters: under code page 932 a second byte may be 0x5C.
void SplitOwnPath(const char* path, char* drive, char* folder)
{
    const char* rest = path;
    const char* second = ansitext::NextChar(path);
    if (*second == ':') {
        rest = ansitext::NextChar(second);
        std::memcpy(drive, path, static_cast<size_t>(rest - path));
        drive[rest - path] = '\0';
    } else {
        drive[0] = '\0';
    }

    const char* folderEnd = rest;
    for (const char* p = rest; *p != '\0'; p = ansitext::NextChar(p))
        if (*p == '\\' || *p == '/')
            folderEnd = p + 1;
    std::memcpy(folder, rest, static_cast<size_t>(folderEnd - rest));
    folder[folderEnd - rest] = '\0';
}

// Whether `folder`, the ANSI own folder with its last separator, is exactly the folder part
// of the own path as the system holds it. Only the folder counts: the file name does not.
bool NamesTheSystemsOwnFolder(const char* folder)
{
    wchar_t wide[kOwnPathBufferSize] = {};
    size_t folderLength = 0;
    return FindOwnPathW(wide, &folderLength) &&
           ansitext::ConvertsBackTo(folder, std::strlen(folder), wide, folderLength);
}

} // namespace

OwnFolder FindOwnFolder(char* folder)
{
    folder[0] = '\0';
    char ownPath[kOwnPathBufferSize] = {};
    const DWORD length = GetModuleFileNameA(nullptr, ownPath, kOwnPathBufferSize);
    if (length == 0 || length >= kOwnPathBufferSize)
        return kOwnPathNotWhole;

    char drive[kOwnPathBufferSize] = {};
    char folderPart[kOwnPathBufferSize] = {};
    SplitOwnPath(ownPath, drive, folderPart);
    char joined[kOwnPathBufferSize] = {};
    wsprintfA(joined, "%s%s", drive, folderPart);
    if (joined[0] == '\0')
        return kOwnFolderNotEntered;
    if (!NamesTheSystemsOwnFolder(joined))
        return kOwnFolderApproximated;
    std::memcpy(folder, joined, std::strlen(joined) + 1);
    return kOwnFolderOk;
}

bool FindOwnPathW(wchar_t* path, size_t* folderLength)
{
    // No more characters than the ANSI path has bytes, but for surrogate pairs, which the
    // code page cannot write anyway.
    *folderLength = 0;
    const DWORD length = GetModuleFileNameW(nullptr, path, kOwnPathBufferSize);
    if (length == 0 || length >= kOwnPathBufferSize)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == L'\\' || path[i] == L'/')
            *folderLength = i + 1;
    return true;
}

} // namespace ownfolder
