// The names in the list file beside the entries the launcher reads: the keys it never reads,
// and sections and files named close to the ones it reads.
#pragma once

#include <windows.h>

// The key or section names of the list file as the profile functions deliver them: each
// terminated, the list ended by an empty one.
constexpr DWORD kNamesBufferSize = 32768;
struct NameList {
    char names[kNamesBufferSize];
    DWORD length;
};

// The names in the list file, read once for the whole report.
struct ListNames {
    bool fileExists;
    NameList sections;
    NameList keys;
};

// Reads the names of the list file in the current directory, the kit folder, into `names`.
void ReadListNames(ListNames* names);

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
