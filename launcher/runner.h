// The launcher's command runner and its debug notices: every step of a command is reported
// here, in a box while debug mode is on, and to the step log when one is asked for.
#pragma once

#include "launchlist.h"
#include "steplog.h"

using launchlist::kCommandBufferSize;
using launchlist::kCommandCapacity;

// 1 once the tail held "/DEBUG"; the entry sets it before anything can show a notice, and
// nothing clears it.
extern int g_debugMode;

// 1 once the tail held "/SILENT": no box is ever shown. The entry sets it with the debug mode.
extern int g_silentMode;

// The run's step log, which the entry owns from its start to its end; nullptr without one. A
// notice that no box may show goes there.
extern steplog::Log* g_stepLog;

// Formats with wvsprintfA and shows the text in a "DEBUG" box; does nothing outside debug
// mode. In silent mode the text goes to the step log instead, and no box is shown.
void ShowDebugNotice(const char* format, ...);

// What became of one command, for the step log and the exit code.
struct CommandRun {
    DWORD exitCode;     // the command's own exit code, once it was waited for
    DWORD milliseconds; // from the start to the end of the wait
};

// Starts `commandLine` (at most kCommandCapacity characters) as it stands and waits for it to
// end, without time limit. 1 when it was started and waited for, else 0; its exit code is
// never looked at.
int RunAndWait(const char* commandLine);

// RunAndWait, with each step written to the step log under `key` as well, and its own exit
// code and running time in `run` for a command that was waited for.
int RunAndWaitLogged(const char* commandLine, const char* key, CommandRun* run);

// For a launch-list value longer than kCommandCapacity: such a value is never run, since any
// cut of it would be another command. Reports it as a start that failed with
// ERROR_FILENAME_EXCED_RANGE and answers 0.
int RefuseOverlongCommand(const char* value, const char* key);
