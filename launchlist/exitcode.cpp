// One table for the launcher's exit code, so that the answer the launcher gives and the one
// kitcheck predicts cannot drift apart.
#include "exitcode.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace launchlist {

namespace {

// The code, the key and the command's own code are written together, so they describe the same
// entry.
void NoteFailure(RunOutcome* outcome, DWORD failure, const char* key, DWORD code)
{
    // Zero means that no failure is held yet, which works because both codes passed here, 3 and 4,
    // are nonzero.
    if (outcome->firstFailure != 0)
        return;
    outcome->firstFailure = failure;
    outcome->firstFailureCode = code;
    const size_t length = std::strlen(key);
    // A key of 20 characters keeps its first 15, which leaves index 15 for the terminator.
    const size_t kept = length < kKeyNameBufferSize ? length : kKeyNameBufferSize - 1;
    std::memcpy(outcome->firstFailureKey, key, kept);
    outcome->firstFailureKey[kept] = '\0';
}

} // namespace

RunOutcome FreshOutcome()
{
    // The zero fill is needed: NoteFailure would take any other firstFailure for one already
    // noted.
    RunOutcome outcome = {};
    return outcome;
}

void NoteNotStarted(RunOutcome* outcome, const char* key)
{
    NoteFailure(outcome, kExitNotStarted, key, 0);
}

void NoteCommandEnd(RunOutcome* outcome, const char* key, DWORD code)
{
    // The three flags do not stop a later failure from being noted: commands ending with 3010,
    // 1618 and 5 give 4, with 5 kept as the command's own code.
    switch (code) {
    case kExitSuccess:
    case kCodeSuccessToo:
        break;
    case kCodeRetryLater:
        outcome->retryLater = true;
        break;
    case kCodeRestartStarted:
        outcome->restartStarted = true;
        break;
    case kCodeRestartNeeded:
        outcome->restartNeeded = true;
        break;
    default:
        // A command's own 1 or 2 also lands here and is answered as 4, so it cannot pass for
        // kExitRefused or kExitOwnFolder.
        NoteFailure(outcome, kExitCommandFailed, key, code);
        break;
    }
}

DWORD ExitCodeFor(const RunOutcome& outcome)
{
    if (outcome.refused)
        return kExitRefused;
    if (outcome.ownFolderUnusable)
        return kExitOwnFolder;
    if (outcome.sealBroken)
        return kExitSealBroken;
    if (outcome.firstFailure != 0)
        return outcome.firstFailure;
    if (outcome.retryLater)
        return kCodeRetryLater;
    if (outcome.restartStarted)
        return kCodeRestartStarted;
    if (outcome.restartNeeded)
        return kCodeRestartNeeded;
    // Tested last, so a run that needs a restart and also lost its log answers 3010, not 5.
    if (outcome.logFailed)
        return kExitLogFailed;
    return kExitSuccess;
}

void DescribeExitCode(const RunOutcome& outcome, char* text)
{
    // Each format takes the code, the first failure's key and that command's own code, and
    // uses what it needs of them.
    struct Reason {
        DWORD code;
        const char* format;
    };
    // Success has no row: code 0 finds nothing here and takes the fallback text below.
    static const Reason kReasons[] = {
        {kExitRefused, "%lu: this release is refused"},
        {kExitOwnFolder, "%lu: the own folder cannot be used"},
        {kExitSealBroken, "%lu: the kit does not hold its seal"},
        {kExitNotStarted, "%lu: %s cannot be started"},
        {kExitCommandFailed, "%lu: %s ended with exit code %lu"},
        {kCodeRetryLater, "%lu: a command asks to try again later"},
        {kCodeRestartStarted, "%lu: a command started a restart"},
        {kCodeRestartNeeded, "%lu: a command needs a restart"},
        {kExitLogFailed, "%lu: the log could not be opened or written"},
    };
    const DWORD code = ExitCodeFor(outcome);
    const Reason* found =
        std::find_if(std::begin(kReasons), std::end(kReasons),
                     [code](const Reason& reason) { return reason.code == code; });
    const char* format = found != std::end(kReasons)
                             ? found->format
                             : "%lu: every command started and ended with 0 or 1707";
    // wsprintfA is given no buffer size, so the texts must stay short: the failed command's comes
    // to at most 50 characters, with a 15-character key and a ten-digit code.
    wsprintfA(text, format, code, outcome.firstFailureKey, outcome.firstFailureCode);
}

} // namespace launchlist
