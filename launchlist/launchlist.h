// The launcher's launch list: where it is read, how one entry is read and judged, and what
// ends the walk. The launcher and kitcheck both read the list through this, one entry at a
// time, so that the checker's prediction is the launcher's own rule.
#pragma once

#include "ownfolder.h"

#include <windows.h>

namespace launchlist {

// The launcher's options, found in its tail by cmdline::HasOption.
constexpr const char kDebugOption[] = "/DEBUG";
constexpr const char kExitOnFailOption[] = "/EXITONFAIL";
// No box at all, for a run under a deployment agent where no one can press OK.
constexpr const char kSilentOption[] = "/SILENT";

// Relative on purpose: read in the current directory, which the launcher makes its own folder.
constexpr const char kListFile[] = ".\\Ferrwind.ini";
// Its name alone, for a path that names it in a folder.
constexpr const char* kListFileName = kListFile + 2;
// The longest full path of the list that the profile functions open: MAX_PATH with its
// terminator. A list further down is never read; the read delivers the default as for a
// missing file.
constexpr unsigned kListPathCapacity = MAX_PATH - 1;
constexpr const char kSection[] = "Ferrowind";
// What a read delivers for a missing file, section or key.
constexpr const char kEndOfList[] = "%@%";

// A command line that CreateProcessA is handed: 260 characters, and the terminator.
constexpr unsigned kCommandCapacity = 260;
constexpr unsigned kCommandBufferSize = kCommandCapacity + 1;

// Well above a command line, so that the length delivered tells a value over
// kCommandCapacity from one that fits.
constexpr DWORD kValueBufferSize = 1024;
// "app" and the decimal digits of any entry number, and the terminator.
constexpr int kKeyNameBufferSize = 16;

// What the launcher does with one entry.
enum Entry {
    kEndsEmpty,     // an empty value: the list ends
    kEndsAtDefault, // exactly "%@%": a missing file, section or key, or that very value; ends
    kCommand,       // handed to the runner as it stands
    kOverlong,      // longer than kCommandCapacity: never run, counts as a failed start
};

// The key of entry `number` ("app%d") into `keyName` (kKeyNameBufferSize bytes).
void FormatKeyName(int number, char* keyName);

// The entry number that the launcher reads under `key` ("app" and plain decimal, letters in
// any case, as the profile functions compare them), or 0 when it reads no entry there.
int EntryNumberOf(const char* key);

// One entry as read: its key, its value as the profile functions deliver it, the number of
// characters delivered, and what the launcher does with it.
struct EntryRead {
    Entry entry;
    char key[kKeyNameBufferSize];
    char value[kValueBufferSize];
    DWORD delivered;
};

// Reads entry `number` of the list in the current directory and judges it.
void ReadEntry(int number, EntryRead* read);

// Whether the entry after `number` is read: the list did not end at this entry, and it was
// not a failure (`ran` 0) in exit-on-failure mode. False after the largest entry number.
bool GoesOn(Entry entry, int ran, int exitOnFailure, int number);

// Whether the list in `folder` (a full path, with or without its last separator) has a full
// path of at most kListPathCapacity characters, so that the profile functions open it.
bool ListPathFits(const char* folder);

// Makes the folder of this program's own executable (ownfolder::FindOwnFolder) the current
// directory. Anything but kOwnFolderOk means that the list is read nowhere: the inherited
// current directory, or a twin folder under an approximated name, may hold some other
// ".\Ferrwind.ini"; and a folder whose list has a path too long to be opened
// (kOwnFolderTooDeep) would end the list before its first entry as if there were none.
ownfolder::OwnFolder EnterOwnFolder();

} // namespace launchlist
