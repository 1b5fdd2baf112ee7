// The launcher's command runner and its debug notices: every step of a command is reported
// here, and only while debug mode is on.
#pragma once

#include "launchlist.h"

using launchlist::kCommandBufferSize;
using launchlist::kCommandCapacity;

// 1 once the tail held "/DEBUG"; the entry sets it before anything can show a notice, and
// nothing clears it.
extern int g_debugMode;

// Formats with wvsprintfA and shows the text in a "DEBUG" box; does nothing outside debug mode.
void ShowDebugNotice(const char* format, ...);

// Starts `commandLine` (at most kCommandCapacity characters) as it stands and waits for it to
// end, without time limit. 1 when it was started and waited for, else 0; its exit code is
// never looked at.
int RunAndWait(const char* commandLine);

// For a launch-list value longer than kCommandCapacity: such a value is never run, since any
// cut of it would be another command. Reports it as a start that failed with
// ERROR_FILENAME_EXCED_RANGE and answers 0.
int RefuseOverlongCommand(const char* value);
