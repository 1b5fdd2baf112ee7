// The unread names: keys of the list that the launcher never reads (behind the end, not plain
// decimal, repeated) and sections and files whose names are close to the ones it reads, so
// that an administrator sees an entry that was meant to run and will not. It borrows the
// launcher's reading of entry keys (launchlist) and the profile functions' comparison of
// names; which names are close is kitcheck's own guess (nearnames).
#include "listnames.h"

#include "findings.h"
#include "launchlist.h"
#include "nearnames.h"
#include "report.h"

#include <windows.h>

#include <cstring>

namespace {

// The entry numbers of the keys already met, to tell a repeated key from the first: one for
// each key that the names buffer can hold, "app1" and its terminator being the shortest.
constexpr DWORD kTrackedKeys = kNamesBufferSize / 5 + 1;

bool LooksLikeEntry(const char* key)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, key, 3, "app", 3) == CSTR_EQUAL &&
           key[3] >= '0' && key[3] <= '9';
}

// The keys of the section that the launcher reads, into `list`.
void ReadKeyNames(NameList* list)
{
    list->length = GetPrivateProfileStringA(launchlist::kSection, nullptr, "", list->names,
                                            kNamesBufferSize, launchlist::kListFile);
}

void ReadSectionNames(NameList* list)
{
    list->length =
        GetPrivateProfileSectionNamesA(list->names, kNamesBufferSize, launchlist::kListFile);
}

// The names of `list` one at a time: the first one for nullptr, else the one after `name`;
// nullptr after the last.
const char* NextName(const NameList& list, const char* name)
{
    const DWORD at =
        name == nullptr ? 0 : static_cast<DWORD>(name - list.names + std::strlen(name) + 1);
    if (at >= list.length || list.names[at] == '\0')
        return nullptr;
    return list.names + at;
}

// Whether `list` holds `name`, letters compared without case as the profile functions do.
bool HasName(const NameList& list, const char* name)
{
    for (const char* n = NextName(list, nullptr); n != nullptr; n = NextName(list, n))
        if (lstrcmpiA(n, name) == 0)
            return true;
    return false;
}

} // namespace

void ReadListNames(ListNames* names)
{
    names->fileExists = GetFileAttributesA(launchlist::kListFile) != INVALID_FILE_ATTRIBUTES;
    ReadSectionNames(&names->sections);
    ReadKeyNames(&names->keys);
}

const char* ListFileName()
{
    return launchlist::kListFileName;
}

// Why a read delivered "%@%".
const char* WhyDefault(const char* key, const ListNames& names)
{
    if (!names.fileExists)
        return "no list file: the list ends here";
    if (!HasName(names.sections, launchlist::kSection))
        return "no section [Ferrowind]: the list ends here";
    if (!HasName(names.keys, key))
        return "no such key: the list ends here";
    return "the value is %@%: the list ends here";
}

void ReportUnreadKeys(const NameList& keys, int lastRead)
{
    int seen[kTrackedKeys] = {};
    DWORD seenCount = 0;
    for (const char* key = NextName(keys, nullptr); key != nullptr; key = NextName(keys, key)) {
        const int number = launchlist::EntryNumberOf(key);
        if (number >= 1 && number <= lastRead) {
            bool repeated = false;
            for (DWORD i = 0; i < seenCount && !repeated; ++i)
                repeated = seen[i] == number;
            if (repeated) {
                report::PutEntry(key, "unread", nullptr, "a repeated key: only the first is read");
                report::AddWarning(key, " appears more than once: the launcher reads the first");
            } else if (seenCount < kTrackedKeys) {
                seen[seenCount++] = number;
            }
        } else if (number > lastRead) {
            report::PutEntry(key, "unread", nullptr, "behind the end of the list");
            report::AddWarning(key, " is never read: the list ends before it (numbering must "
                                    "run on without a gap)");
        } else if (LooksLikeEntry(key)) {
            report::PutEntry(key, "unread", nullptr,
                             "not a key the launcher reads (plain decimal only)");
            report::AddWarning(key, " is never read: keys are app1, app2, ... in plain decimal");
        } else {
            report::PutEntry(key, "unread", nullptr, "not a launch list key");
        }
    }
}

void CheckSectionNames(const NameList& sections)
{
    int seen = 0;
    for (const char* section = NextName(sections, nullptr); section != nullptr;
         section = NextName(sections, section)) {
        if (lstrcmpiA(section, launchlist::kSection) == 0) {
            if (seen++ == 1)
                report::AddWarning("a second section [", section, "] is never read");
        } else if (nearnames::IsNear(section, launchlist::kSection)) {
            report::AddWarning("section [", section, "] is never read: the launcher reads only [",
                               launchlist::kSection, "]");
        }
    }
}

void CheckFileNames()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    char hiddenText[kShortTextBufferSize] = {};
    wsprintfA(hiddenText, "%s.txt", ListFileName());
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            lstrcmpiA(found.cFileName, ListFileName()) == 0)
            continue;
        if (nearnames::IsNear(found.cFileName, ListFileName()) ||
            lstrcmpiA(found.cFileName, hiddenText) == 0)
            report::AddWarning("the file ", found.cFileName,
                               " is never read: the launcher reads only ", ListFileName());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
