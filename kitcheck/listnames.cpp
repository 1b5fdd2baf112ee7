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

bool LooksLikeEntry(const char* key)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, key, 3, "app", 3) == CSTR_EQUAL &&
           key[3] >= '0' && key[3] <= '9';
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

// The key names of the launcher's section (`sections` false) or the section names of the list
// file into `buffer` of `size` bytes; the length the profile functions answer.
DWORD ReadNamesInto(bool sections, char* buffer, DWORD size)
{
    if (sections)
        return GetPrivateProfileSectionNamesA(buffer, size, launchlist::kListFile);
    return GetPrivateProfileStringA(launchlist::kSection, nullptr, "", buffer, size,
                                    launchlist::kListFile);
}

void FreeNames(NameList* list)
{
    if (list->names != nullptr)
        HeapFree(GetProcessHeap(), 0, list->names);
    list->names = nullptr;
    list->length = 0;
}

// Reads the names into a buffer that doubles until they fit or the ceiling is reached. The
// profile functions answer the size less two for names that do not fit, the last of them cut
// short; Wine answers the size less one where the code page's double-byte characters make the
// names longer than it reckoned. Either counts as not fitting. A name cut short is dropped:
// it is not a name of the file.
void ReadNames(NameList* list, bool sections)
{
    list->names = nullptr;
    list->length = 0;
    list->complete = false;
    list->count = 0;
    for (DWORD size = kNamesFirstBufferSize; size <= kNamesBufferCeiling; size *= 2) {
        char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
        if (buffer == nullptr)
            break;
        FreeNames(list);
        list->names = buffer;
        list->length = ReadNamesInto(sections, buffer, size);
        list->complete = list->length + 2 < size;
        if (list->complete)
            break;
    }
    const char* last = nullptr;
    for (const char* name = NextName(*list, nullptr); name != nullptr;
         name = NextName(*list, name)) {
        last = name;
        ++list->count;
    }
    if (!list->complete && last != nullptr) {
        list->length = static_cast<DWORD>(last - list->names);
        --list->count;
    }
}

// A list that did not fit: how many of its names are judged, and that the rest are not.
void WarnOfUnreadNames(const NameList& list, const char* what)
{
    if (list.complete)
        return;
    char line[kLineBufferSize] = {};
    wsprintfA(line,
              "the list file holds more %s names than kitcheck reads (%lu bytes of them): the "
              "first %lu are judged, the rest are not",
              what, kNamesBufferCeiling, list.count);
    report::AddWarning(line);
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
    ReadNames(&names->sections, true);
    ReadNames(&names->keys, false);
    if (!names->fileExists)
        return;
    WarnOfUnreadNames(names->sections, "section");
    WarnOfUnreadNames(names->keys, "key");
}

void FreeListNames(ListNames* names)
{
    FreeNames(&names->sections);
    FreeNames(&names->keys);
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
    // Past the names read, which of the three it is cannot be told.
    if (!HasName(names.sections, launchlist::kSection))
        return names.sections.complete ? "no section [Ferrowind]: the list ends here"
                                       : "no section [Ferrowind], no such key or the value %@%: "
                                         "the list ends here";
    if (!HasName(names.keys, key))
        return names.keys.complete ? "no such key: the list ends here"
                                   : "no such key, or the value %@%: the list ends here";
    return "the value is %@%: the list ends here";
}

void ReportUnreadKeys(const NameList& keys, int lastRead)
{
    // One mark for each entry number the walk read, set when its key is first met.
    const SIZE_T marks = static_cast<SIZE_T>(lastRead) + 1;
    bool* seen = static_cast<bool*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, marks));
    if (seen == nullptr) {
        report::AddWarning("kitcheck had no memory to judge the keys of the list: repeated and "
                           "unread keys are not judged");
        return;
    }
    for (const char* key = NextName(keys, nullptr); key != nullptr; key = NextName(keys, key)) {
        const int number = launchlist::EntryNumberOf(key);
        if (number >= 1 && number <= lastRead) {
            if (seen[number]) {
                report::PutEntry(key, "unread", nullptr, "a repeated key: only the first is read");
                report::AddWarning(key, " appears more than once: the launcher reads the first");
            }
            seen[number] = true;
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
    HeapFree(GetProcessHeap(), 0, seen);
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
