// The step log that a deployment asks for with "/LOG=PATH": one line per step, appended to
// the file as each step happens, so that a run that hangs or is killed keeps its log up to
// its last step. Both programs write it the same way; without "/LOG=" nothing is written.
#pragma once

#include <windows.h>

namespace steplog {

// Options of both programs, found in the tail by cmdline's option rule.
constexpr const char kLogOption[] = "/LOG=";
constexpr const char kExitCodeOption[] = "/EXITCODE";

// A log path as the narrow file functions take it: 260 characters and the terminator.
constexpr unsigned kLogPathCapacity = 260;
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

// Whether PATH of the first "/LOG=" in `tail` is written exactly: `tail` lies in the narrow
// command line `commandLine`, and "/LOG=PATH" with the character that ends it converts back
// to exactly what the command line as the system holds it, `wideCommandLine`, has at that
// place (ansitext::SpanConvertsBack). A character that the code page lacks is written as a
// similar one (U+FF41 as "a" under 1252, U+00A5 as a backslash under 932), and PATH then names
// another file or folder, which anyone may have made. True without "/LOG=".
bool LogPathIsExact(const char* commandLine, const char* tail, const wchar_t* wideCommandLine);

// What an open file is for a log.
enum LogTarget {
    kLogTargetUsable,
    kLogTargetNotADiskFile, // a device (NUL, CON, a port), a pipe or a console
    kLogTargetOfTheKit,     // the launch list or the program's own file
    kLogTargetUnknown,      // its identity cannot be read
    kLogTargetMakesTheList, // a path that names the launch list where it lies, there or not
    kLogTargetReparsePoint, // a reparse point: a symbolic link, a junction or a mount point
    kLogTargetLinked,       // a file with more than one name (a hard link)
    kLogTargetElsewhere,    // the system holds it under another path: a link on the way
    kLogTargetPathUnknown,  // the path that the system holds for it cannot be read
};

// How a log is opened, by the launcher and the switch, and by kitcheck for its look: a reparse
// point at the last component is opened itself, not followed; and a pipe's server may only
// identify the program, never act as it.
constexpr DWORD kLogOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// Whether the open file `file` may take a log. It must be a disk file: a device or a pipe
// keeps no log that anyone can read afterwards (NUL keeps nothing), and a write to one may
// wait for ever (a pipe that no one reads, a printer). And it must be neither the file at
// `list` nor the one at `program` (UTF-16 paths), compared by their identity, the volume's
// serial number and the file index, so that another letter case, a short name, a relative
// form or a link of either counts as the same file; one that cannot be opened, or nullptr for
// one that cannot be named, is none.
LogTarget JudgeLogTarget(HANDLE file, const wchar_t* list, const wchar_t* program);

// Whether the fully qualified `path` may be opened for a log, before it is opened: not when it
// names the launch list `list` (a UTF-16 path; nullptr for one that cannot be named) by where
// the list lies, whether the list is there or not. A missing list has no identity to compare,
// and opening the log would make it. The path is the list when its folder is the list's
// folder, compared by identity (another letter case, a short name or a relative form of the
// folder counts), and its name, as the system takes it (without trailing dots and blanks, and
// without a stream's name after a colon), is the list's name in any letter case. When the
// folders cannot be compared, the answer is kLogTargetUnknown.
LogTarget JudgeLogPath(const char* path, const wchar_t* list);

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
// file that JudgeLogTarget or JudgeLogFile refuses is closed again unwritten, each with this
// program's own file and the launch list beside it as the kit's files; a refused file that
// this very open made is removed again. A log that cannot be opened never stops the run:
// `failed` tells it.
void OpenLog(const char* commandLine, const wchar_t* wideCommandLine, Log* log);

// Appends one line: the local time with milliseconds, `key` ("-" for the empty text) and the
// text that wvsprintfA makes of `format` and the values, with one WriteFile and no flush. After
// a failed write the log is closed and `failed` set; nothing more is written. Does nothing for
// a nullptr `log` or one that is not open.
void Step(Log* log, const char* key, const char* format, ...);

void CloseLog(Log* log);

} // namespace steplog
