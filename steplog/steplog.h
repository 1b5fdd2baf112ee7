// The step log that a deployment asks for with "/LOG=PATH": one line per step, appended to
// the file as each step happens, so that a run that hangs or is killed keeps its log up to
// its last step. Both programs write it the same way; without "/LOG=" nothing is written.
#pragma once

#include "ownfolder.h"

#include <windows.h>

namespace steplog {

// Options of both programs, found in the tail by cmdline's option rule.
constexpr const char kLogOption[] = "/LOG=";
constexpr const char kExitCodeOption[] = "/EXITCODE";

// The longest full path of a log: what the ANSI file functions take as Windows documents it,
// MAX_PATH with its terminating zero, counted in bytes of the ANSI text (a double-byte
// character counts two, so never more characters than that). Wine takes one more, but a 32-bit
// Wine then cannot read where it holds the file, and the log would be refused after the open.
constexpr unsigned kLogPathCapacity = MAX_PATH - 1;
constexpr unsigned kLogPathBufferSize = kLogPathCapacity + 1;

enum LogRequest {
    kNoLog,               // no "/LOG=" in the tail
    kLogPath,             // a path, resolved
    kLogPathEmpty,        // "/LOG=" with nothing after it, or `/LOG=""`
    kLogRepeated,         // "/LOG=" more than once: which one is meant is not known
    kLogPathTooLong,      // more than kLogPathCapacity characters, also once resolved
    kLogFolderUnusable,   // relative, and the own folder cannot be named exactly
    kLogPathApproximated, // the ANSI code page writes PATH only approximately (LogPathIsExact)
};

// The file that "/LOG=PATH" in `tail` names, into `path` (kLogPathBufferSize bytes). After
// the first "/LOG=", a PATH that begins with a double quote runs to the next one; any other
// runs up to the next character of 32 or less. It is not expanded. A PATH that is not fully
// qualified names a file in the folder `folder` (with its last separator; the program's own
// folder, ownfolder::FindOwnFolder), nullptr standing for one that cannot be used. kitcheck
// names by this the file that the launcher in a kit folder would write.
LogRequest FindLogPathIn(const char* tail, const char* folder, char* path);

// Where PATH of the first "/LOG=" in `tail` lies, by the rule of FindLogPathIn: its first byte
// (after the opening quote of a quoted one) into `begin`, and into `end` the byte that ends it:
// the terminator, the closing quote, or a blank or control character. False without "/LOG=".
// The launcher ignores what follows unless it holds an option; kitcheck tells that rest.
bool FindLogPathSpan(const char* tail, const char** begin, const char** end);

// Where an unquoted PATH that begins at `text` ends: at its first character of 32 or less, the
// terminator included. kitcheck splits the words after a PATH by the same rule.
const char* UnquotedPathEnd(const char* text);

// Whether PATH of the first "/LOG=" in `tail` is written exactly: `tail` lies in the narrow
// command line `commandLine`, and "/LOG=PATH" with the character that ends it converts back
// to exactly what the command line as the system holds it, `wideCommandLine`, has at that
// place (ansitext::SpanConvertsBack). A character that the code page lacks is written as a
// similar one (U+FF41 as "a" under 1252, U+00A5 as a backslash under 932), and PATH then names
// another file or folder, which anyone may have made. True without "/LOG=".
bool LogPathIsExact(const char* commandLine, const char* tail, const wchar_t* wideCommandLine);

// The kit's programs by the names the kit ships them under, all in one folder with the
// launch list.
constexpr const char kLauncherProgramName[] = "Ferrwind.exe";
constexpr const char kSwitchProgramName[] = "compswitch.exe";
constexpr const char kCheckerProgramName[] = "kitcheck.exe";

// The kit's files, which no log may be, in the order KitFiles holds them: the launch list,
// the program's own file by the name it has (a renamed launcher by its new name), and the
// kit's programs by their shipped names.
enum KitFile {
    kKitList,
    kKitOwnProgram,
    kKitLauncher,
    kKitSwitch,
    kKitChecker,
    kKitFileCount,
};

// A folder of 260 characters, a separator and a file name of up to 260 characters.
constexpr unsigned kKitFileBufferSize = 2 * ownfolder::kOwnPathBufferSize;

// The full UTF-16 paths of the kit's files in one folder; `named` false when the folder
// cannot be named, so that no file of the kit can be told.
struct KitFiles {
    bool named;
    wchar_t paths[kKitFileCount][kKitFileBufferSize];
};

// The kit's files in `folder` (UTF-16, a full path with its last separator) beside the
// program named `ownName` there, into `files`. False, and `named` false, when a path does not
// fit.
bool NameKitFiles(const wchar_t* folder, const wchar_t* ownName, KitFiles* files);

// What an open file is for a log.
enum LogTarget {
    kLogTargetUsable,
    kLogTargetNotADiskFile,  // a device (NUL, CON, a port), a pipe or a console
    kLogTargetOfTheKit,      // one of the kit's files, told by its identity once opened
    kLogTargetUnknown,       // its identity cannot be read
    kLogTargetNamesAKitFile, // a path that names one of the kit's files where it lies, there or not
    kLogTargetReparsePoint,  // a reparse point: a symbolic link, a junction or a mount point
    kLogTargetLinked,        // a file with more than one name (a hard link)
    kLogTargetElsewhere,     // the system holds it under another path: a link on the way
    kLogTargetPathUnknown,   // the path that the system holds for it cannot be read
};

// How a log is opened, by the launcher and the switch, and by kitcheck for its look: a reparse
// point at the last component is opened itself, not followed; and a pipe's server may only
// identify the program, never act as it.
constexpr DWORD kLogOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// Whether the open file `file` may take a log. It must be a disk file: a device or a pipe
// keeps no log that anyone can read afterwards (NUL keeps nothing), and a write to one may
// wait for ever (a pipe that no one reads, a printer). And it must be none of the kit's files
// `files` (nullptr: none can be named), compared by their identity, the volume's serial
// number and the file index, so that another letter case, a short name, a relative form or a
// link of any counts as the same file; one that cannot be opened is none. Which one it is
// into `which` (nullptr: not asked) for kLogTargetOfTheKit.
LogTarget JudgeLogTarget(HANDLE file, const KitFiles* files, KitFile* which);

// Whether the fully qualified `path` may be opened for a log, before it is opened: not when it
// names one of the kit's files `files` (nullptr: none can be named) by where they lie, whether
// the file is there or not. A missing file has no identity to compare, and opening the log
// would make it; on Windows, NAME:stream is a stream of the file NAME, which the open would
// change (under Wine, a new file of that very name). The path names a kit file when its folder
// is the kit's folder, compared by identity (another letter case, a short name or a relative
// form of the folder counts), and its name, as the system takes it (without a stream's name
// after a colon, and without trailing dots and blanks), is the kit file's name in any letter
// case; and with a stream's name, also when the file before the colon is a kit file by its
// identity (a short name or a link of it). Which one into `which` (nullptr: not asked). When
// the folders cannot be compared, the answer is kLogTargetUnknown.
LogTarget JudgeLogPath(const char* path, const KitFiles* files, KitFile* which);

// Whether the open disk file `file`, opened with kLogOpenFlags by the fully qualified `path`,
// is the very file that `path` names, before a line is written: it must be no reparse point,
// have one name only, and the path that the system holds for it must be `path` itself. So a
// hard link to another file, a symbolic link or junction at the path or at a folder on the
// way, or a mount point, each of which anyone who can write the log's folder may plant, counts
// as another file. Paths are compared in their long forms and in any letter case, as the
// system compares names; the drive or share at the front is taken as the system names it (a
// mapped or substituted drive names the share or the folder it stands for).
LogTarget JudgeLogFile(HANDLE file, const char* path);

// The same for a log that is not there yet, judged without making it: whether the folder of
// the fully qualified `path` lies where `path` says, so that a log made there has that path.
LogTarget JudgeLogFolder(const char* path);

// One run's log. Owned by the program's entry.
struct Log {
    HANDLE file; // INVALID_HANDLE_VALUE while no line can be written
    bool asked;  // the tail holds "/LOG="
    bool failed; // asked for, but it could not be opened, or a line could not be written
    LogRequest request;
    char path[kLogPathBufferSize];
};

// Opens the log that the tail of the narrow command line `commandLine` asks for, for
// appending, shared for reading and writing, so that a log viewer can read it while it grows.
// No folder is made. `wideCommandLine` is the command line as the system holds it: a PATH
// that is not written exactly is not opened, nor one that JudgeLogPath refuses, and an opened
// file that JudgeLogTarget or JudgeLogFile refuses is closed again unwritten, each with the
// kit's files beside this program's own file (NameKitFiles); a refused file that this very open
// made is removed again. A log that cannot be opened never stops the run: `failed` tells it.
void OpenLog(const char* commandLine, const wchar_t* wideCommandLine, Log* log);

// Appends one line: the local time with milliseconds, `key` ("-" for the empty text) and the
// text that wvsprintfA makes of `format` and the values, with one WriteFile and no flush. After
// a failed write the log is closed and `failed` set; nothing more is written. Does nothing for
// a nullptr `log` or one that is not open.
void Step(Log* log, const char* key, const char* format, ...);

void CloseLog(Log* log);

} // namespace steplog
