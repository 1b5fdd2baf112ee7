// What one part of kitcheck's report finds and a later part reads: the request, the launcher's
// options and what the walk of the launch list came to, with the buffer sizes they share.
#pragma once

#include "exitcode.h"
#include "ownfolder.h"

#include <windows.h>

// kitcheck's own exit codes, which sum the report up for a deployment tool.
constexpr int kExitReady = 0;
constexpr int kExitRefusedRelease = 1;
constexpr int kExitAttention = 2;

// A folder or file path of the kit: 260 characters and the terminator, as the launcher's own.
constexpr DWORD kPathBufferSize = ownfolder::kOwnPathBufferSize;
constexpr DWORD kLongPathBufferSize = 1024;
// One formatted line of the report; wsprintfA writes at most 1,024 bytes.
constexpr int kLineBufferSize = 1024;
constexpr int kShortTextBufferSize = 64;

// The launcher's own file as the kit ships it, beside the launch list.
constexpr const char kLauncherFileName[] = "Ferrwind.exe";

// What the command line asked for.
struct Request {
    char folder[kPathBufferSize];
    // Whether the command line up to the end of `folder` is what the system holds: the ANSI
    // command line writes a character that the code page lacks as a similar one.
    bool folderExact;
    const char* launcherTail;
    bool json;
    // "/SEAL FOLDER": write the folder's SHA256SUMS anew instead of a report.
    bool sealFolder;
    int usage;
    int wrong;
};

// The launcher's options among LAUNCHER-OPTIONS, found by the launcher's own rule.
struct LauncherOptions {
    bool exitOnFailure;
    bool debug;
    bool silent;
    bool log;
    bool exitCode;
};

// What the walk over the launch list came to, for the exit code and the prediction.
struct ListOutcome {
    int readable;
    int endedBeforeFirst;
    int refused;
    int lastRead;
    // The launcher's run as far as it is known before anything runs.
    launchlist::RunOutcome run;
    // Whether the system can start Ferrwind.exe in the kit folder at all: a launcher that is
    // never started judges no release either.
    bool launcherStarts;
};
