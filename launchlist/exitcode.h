// The launcher's answer under "/EXITCODE", in the codes that deployment tools already read:
// 0 and 1707 success, 3010 restart needed, 1641 restart started, 1618 try again later, any
// other failure. The launcher and kitcheck's prediction both judge a run by this table.
#pragma once

#include "launchlist.h"

#include <windows.h>

namespace launchlist {

constexpr DWORD kExitSuccess = 0;
constexpr DWORD kExitRefused = 1;       // no product, no library, another release
constexpr DWORD kExitOwnFolder = 2;     // the own folder could not be used
constexpr DWORD kExitNotStarted = 3;    // not started, not waited for, or over 260 characters
constexpr DWORD kExitCommandFailed = 4; // a command's own code that means failure
constexpr DWORD kExitLogFailed = 5;     // the log could not be opened or written
constexpr DWORD kExitSealBroken = 6;    // "/VERIFY=" was given and the kit's seal does not hold
// A command's own codes that the tools know, and that the launcher passes on.
constexpr DWORD kCodeSuccessToo = 1707;
constexpr DWORD kCodeRetryLater = 1618;
constexpr DWORD kCodeRestartStarted = 1641;
constexpr DWORD kCodeRestartNeeded = 3010;

// What a run came to, noted as it goes.
struct RunOutcome {
    bool refused;
    bool ownFolderUnusable;
    // Judged once the own folder is known, before anything of the list runs.
    bool sealBroken;
    // The first failure in list order: kExitNotStarted or kExitCommandFailed, else 0.
    DWORD firstFailure;
    char firstFailureKey[kKeyNameBufferSize];
    DWORD firstFailureCode; // the command's own code, for kExitCommandFailed
    bool retryLater;
    bool restartStarted;
    bool restartNeeded;
    bool logFailed;
};

// A run before anything happened: nothing failed.
RunOutcome FreshOutcome();

// The entry `key` was not started, not waited for, or refused for its length.
void NoteNotStarted(RunOutcome* outcome, const char* key);

// The entry `key` ended with its own exit code `code`.
void NoteCommandEnd(RunOutcome* outcome, const char* key, DWORD code);

// The first code of the table that applies: 1, 2, 6, then the first failure in list order (3
// or 4), then 1618, 1641, 3010, then 5, else 0.
DWORD ExitCodeFor(const RunOutcome& outcome);

// The code and why, such as "3: app2 cannot be started", into `text` (kReasonBufferSize
// bytes).
constexpr int kReasonBufferSize = 160;
void DescribeExitCode(const RunOutcome& outcome, char* text);

} // namespace launchlist
