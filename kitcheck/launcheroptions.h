// The launcher's options that the deployment will give, and the log file that "/LOG=" names.
#pragma once

#include "exitcode.h"
#include "findings.h"

// The launcher's options in `tail`, found by the launcher's own rule.
LauncherOptions ReadLauncherOptions(const char* tail);

// The "Launcher options" line, and the warnings on options that leave a run waiting or hide
// its outcome.
void PutLauncherOptions(const LauncherOptions& options);

// The log file that "/LOG=" in `tail` names, resolved in the kit folder `folder` (nullptr: one
// that cannot be used), and whether the launcher `launcherName` there could open it, never as
// one of the kit's files in `kitFolder`, the same folder, named also where the launcher could
// not use it or be started (nullptr: one that cannot be named); a log it could not open is
// noted in `run`.
void ReportLog(const LauncherOptions& options, const char* tail, const char* folder,
               const char* kitFolder, const char* launcherName, launchlist::RunOutcome* run);
