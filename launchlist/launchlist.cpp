// The launch list is read through the profile functions only, so that a value arrives exactly
// as the launcher hands it on: with one pair of enclosing quotes stripped and the blanks
// around it dropped.
#include "launchlist.h"

#include "ansitext.h"

#include <climits>
#include <cstring>

namespace launchlist {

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
// of the own path as the system holds it. Only the folder counts: the list is read there.
bool NamesTheSystemsOwnFolder(const char* folder)
{
    // No more characters than the ANSI path has bytes, but for surrogate pairs, which the
    // code page cannot write anyway.
    wchar_t wide[kOwnPathBufferSize] = {};
    const DWORD length = GetModuleFileNameW(nullptr, wide, kOwnPathBufferSize);
    if (length == 0 || length >= kOwnPathBufferSize)
        return false;
    size_t folderLength = 0;
    for (size_t i = 0; i < length; ++i)
        if (wide[i] == L'\\' || wide[i] == L'/')
            folderLength = i + 1;
    return ansitext::ConvertsBackTo(folder, std::strlen(folder), wide, folderLength);
}

} // namespace

void FormatKeyName(int number, char* keyName)
{
    wsprintfA(keyName, "app%d", number);
}

Entry ReadEntry(int number, char* value, DWORD* delivered)
{
    char keyName[kKeyNameBufferSize] = {};
    FormatKeyName(number, keyName);
    *delivered =
        GetPrivateProfileStringA(kSection, keyName, kEndOfList, value, kValueBufferSize, kListFile);
    if (*delivered == 0)
        return kEndsEmpty;
    if (ansitext::SameText(value, kEndOfList))
        return kEndsAtDefault;
    return *delivered > kCommandCapacity ? kOverlong : kCommand;
}

bool GoesOn(Entry entry, int ran, int exitOnFailure, int number)
{
    if (entry == kEndsEmpty || entry == kEndsAtDefault)
        return false;
    if (ran == 0 && exitOnFailure == 1)
        return false;
    // "app%d" has no key after the largest entry number.
    return number != INT_MAX;
}

OwnFolder EnterOwnFolder()
{
    char ownPath[kOwnPathBufferSize] = {};
    const DWORD length = GetModuleFileNameA(nullptr, ownPath, kOwnPathBufferSize);
    if (length == 0 || length >= kOwnPathBufferSize)
        return kOwnPathNotWhole;

    char drive[kOwnPathBufferSize] = {};
    char folder[kOwnPathBufferSize] = {};
    SplitOwnPath(ownPath, drive, folder);
    char joined[kOwnPathBufferSize] = {};
    wsprintfA(joined, "%s%s", drive, folder);
    if (joined[0] == '\0')
        return kOwnFolderNotEntered;
    if (!NamesTheSystemsOwnFolder(joined))
        return kOwnFolderApproximated;
    return SetCurrentDirectoryA(joined) ? kOwnFolderEntered : kOwnFolderNotEntered;
}

} // namespace launchlist
