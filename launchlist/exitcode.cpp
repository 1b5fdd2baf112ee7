// One table for the launcher's exit code, so that the answer the launcher gives and the one
// kitcheck predicts cannot drift apart.
#include "exitcode.h"

#include <cstring>

namespace launchlist {

namespace {

void NoteFailure(RunOutcome* outcome, DWORD failure, const char* key, DWORD code)
{
    if (outcome->firstFailure != 0)
        return;
    outcome->firstFailure = failure;
    outcome->firstFailureCode = code;
    const size_t length = std::strlen(key);
    const size_t kept = length < kKeyNameBufferSize ? length : kKeyNameBufferSize - 1;
    std::memcpy(outcome->firstFailureKey, key, kept);
    outcome->firstFailureKey[kept] = '\0';
}

} // namespace

RunOutcome FreshOutcome()
{
    RunOutcome outcome = {};
    return outcome;
}

void NoteNotStarted(RunOutcome* outcome, const char* key)
{
    NoteFailure(outcome, kExitNotStarted, key, 0);
}

void NoteCommandEnd(RunOutcome* outcome, const char* key, DWORD code)
{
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
    if (outcome.firstFailure != 0)
        return outcome.firstFailure;
    if (outcome.retryLater)
        return kCodeRetryLater;
    if (outcome.restartStarted)
        return kCodeRestartStarted;
    if (outcome.restartNeeded)
        return kCodeRestartNeeded;
    if (outcome.logFailed)
        return kExitLogFailed;
    return kExitSuccess;
}

void DescribeExitCode(const RunOutcome& outcome, char* text)
{
    const DWORD code = ExitCodeFor(outcome);
    switch (code) {
    case kExitRefused:
        wsprintfA(text, "%lu: this release is refused", code);
        break;
    case kExitOwnFolder:
        wsprintfA(text, "%lu: the own folder cannot be used", code);
        break;
    case kExitNotStarted:
        wsprintfA(text, "%lu: %s cannot be started", code, outcome.firstFailureKey);
        break;
    case kExitCommandFailed:
        wsprintfA(text, "%lu: %s ended with exit code %lu", code, outcome.firstFailureKey,
                  outcome.firstFailureCode);
        break;
    case kCodeRetryLater:
        wsprintfA(text, "%lu: a command asks to try again later", code);
        break;
    case kCodeRestartStarted:
        wsprintfA(text, "%lu: a command started a restart", code);
        break;
    case kCodeRestartNeeded:
        wsprintfA(text, "%lu: a command needs a restart", code);
        break;
    case kExitLogFailed:
        wsprintfA(text, "%lu: the log could not be opened or written", code);
        break;
    default:
        wsprintfA(text, "%lu: every command started and ended with 0 or 1707", code);
        break;
    }
}

} // namespace launchlist
