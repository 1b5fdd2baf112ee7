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
    kNoLog,             // no "/LOG=" in the tail
    kLogPath,           // a path, resolved
    kLogPathEmpty,      // "/LOG=" with nothing after it, or `/LOG=""`
    kLogRepeated,       // "/LOG=" more than once: which one is meant is not known
    kLogPathTooLong,    // more than kLogPathCapacity characters, also once resolved
    kLogFolderUnusable, // relative, and the own folder cannot be named exactly
};

// The file that "/LOG=PATH" in `tail` names, into `path` (kLogPathBufferSize bytes). After
// the first "/LOG=", a PATH that begins with a double quote runs to the next one; any other
// runs up to the next character of 32 or less. It is not expanded. A PATH that is not fully
// qualified names a file in the program's own folder (ownfolder::FindOwnFolder).
LogRequest FindLogPath(const char* tail, char* path);

// FindLogPath's rule with the own folder given: `folder` (with its last separator) stands for
// the program's own folder, nullptr for one that cannot be used. kitcheck names by this the
// file that the launcher in a kit folder would write.
LogRequest FindLogPathIn(const char* tail, const char* folder, char* path);

// One run's log. Owned by the program's entry.
struct Log {
    HANDLE file; // INVALID_HANDLE_VALUE while no line can be written
    bool asked;  // the tail holds "/LOG="
    bool failed; // asked for, but it could not be opened, or a line could not be written
    LogRequest request;
    char path[kLogPathBufferSize];
};

// Opens the log that `tail` asks for, for appending, shared for reading and writing, so that a
// log viewer can read it while it grows. No folder is made. A log that cannot be opened never
// stops the run: `failed` tells it.
void OpenLog(const char* tail, Log* log);

// Appends one line: the local time with milliseconds, `key` ("-" for the empty text) and the
// text that wvsprintfA makes of `format` and the values, with one WriteFile and no flush. After
// a failed write the log is closed and `failed` set; nothing more is written. Does nothing for
// a nullptr `log` or one that is not open.
void Step(Log* log, const char* key, const char* format, ...);

void CloseLog(Log* log);

} // namespace steplog
