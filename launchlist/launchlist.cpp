// The launch list is read through the profile functions only, so that a value arrives exactly
// as the launcher hands it on: with one pair of enclosing quotes stripped and the blanks
// around it dropped.
#include "launchlist.h"

#include "ansitext.h"

#include <climits>
#include <cstring>

namespace launchlist {

void FormatKeyName(int number, char* keyName)
{
    wsprintfA(keyName, "app%d", number);
}

int EntryNumberOf(const char* key)
{
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, key, 3, "app", 3) != CSTR_EQUAL)
        return 0;
    int number = 0;
    for (const char* p = key + 3; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        const int digit = *p - '0';
        if (number > (INT_MAX - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    char canonical[kKeyNameBufferSize] = {};
    FormatKeyName(number, canonical);
    if (number < 1 || lstrcmpiA(canonical, key) != 0)
        return 0;
    return number;
}

void ReadEntry(int number, EntryRead* read)
{
    FormatKeyName(number, read->key);
    read->delivered = GetPrivateProfileStringA(kSection, read->key, kEndOfList, read->value,
                                               kValueBufferSize, kListFile);
    if (read->delivered == 0)
        read->entry = kEndsEmpty;
    else if (ansitext::SameText(read->value, kEndOfList))
        read->entry = kEndsAtDefault;
    else
        read->entry = read->delivered > kCommandCapacity ? kOverlong : kCommand;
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

bool ListPathFits(const char* folder)
{
    const size_t length = std::strlen(folder);
    const size_t separator = std::strlen(ansitext::SeparatorAfter(folder));
    return length + separator + std::strlen(kListFileName) <= kListPathCapacity;
}

ownfolder::OwnFolder EnterOwnFolder()
{
    char folder[ownfolder::kOwnPathBufferSize] = {};
    const ownfolder::OwnFolder found = ownfolder::FindOwnFolder(folder);
    if (found != ownfolder::kOwnFolderOk)
        return found;
    // A launcher renamed to a shorter name starts from a folder where its list is out of reach.
    if (!ListPathFits(folder))
        return ownfolder::kOwnFolderTooDeep;
    return SetCurrentDirectoryA(folder) ? ownfolder::kOwnFolderOk : ownfolder::kOwnFolderNotEntered;
}

} // namespace launchlist
