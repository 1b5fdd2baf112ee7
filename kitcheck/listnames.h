// The names in the list file beside the entries the launcher reads: the keys it never reads,
// and sections and files named close to the ones it reads.
#pragma once

#include <windows.h>

// The key or section names of the list file as the profile functions deliver them: each
// terminated, the list ended by an empty one. Read into a buffer from the heap that grows from
// the first size until every name fits, up to the ceiling.
constexpr DWORD kNamesFirstBufferSize = 32768;
constexpr DWORD kNamesBufferCeiling = 1024 * 1024;
struct NameList {
    char* names; // nullptr when none could be had
    DWORD length;
    // Whether every name was read; if not, `names` holds only the ones before the ceiling.
    bool complete;
    DWORD count;
};

// The names in the list file, read once for the whole report.
struct ListNames {
    bool fileExists;
    NameList sections;
    NameList keys;
};

// Reads the names of the list file in the current directory, the kit folder, into `names`;
// FreeListNames gives their buffers back. Past the ceiling, a warning says how many keys or
// sections were read and that the rest are not judged.
void ReadListNames(ListNames* names);
void FreeListNames(ListNames* names);

// The list file's name, without a folder.
const char* ListFileName();

// Why a read of `key` delivered "%@%".
const char* WhyDefault(const char* key, const ListNames& names);

// The keys of the section that the walk did not read (it read up to entry `lastRead`), and
// repeated ones: each as an entry line, and a warning for each that looks meant for the
// launcher.
void ReportUnreadKeys(const NameList& keys, int lastRead);

// Warnings for a second section of the launcher's name, and for sections named close to it.
void CheckSectionNames(const NameList& sections);

// Warnings for files in the kit folder named close to the list file.
void CheckFileNames();
