// The launcher's entry: it reads its options, refuses any release of Quarvex but 6.02, makes
// its own folder the current directory and runs the launch list ".\Ferrwind.ini" beside it,
// one command at a time. It answers 0, or under "/EXITCODE" the outcome of the run.
#include "runner.h"

#include "cmdline.h"
#include "exitcode.h"
#include "launchlist.h"
#include "ownfolder.h"
#include "probe.h"
#include "releaserules.h"
#include "seal.h"
#include "steplog.h"

#include <windows.h>

namespace {

constexpr UINT kBoxStyle = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

// The kit's seal under "/VERIFY=": its files stay open without write or delete sharing from the
// check until the list has ended. Static storage: it is large.
seal::Seal g_seal;

constexpr const char kSealRefusalFormat[] =
    "This hotfix kit does not match its seal: %s. Nothing was run.";
// The box's text: the fault and the words around it.
constexpr int kSealRefusalBufferSize = seal::kFaultBufferSize + 64;

// Set only while the guarded body runs: a fault that leaves it is reported, and then goes on
// to the filter that was there before, so that the process ends with the fault's code.
LONG WINAPI ReportFaultOutOfBody(EXCEPTION_POINTERS* fault)
{
    steplog::Step(g_stepLog, "", "fault: exception 0x%lx; the run ends with it",
                  fault->ExceptionRecord->ExceptionCode);
    ShowDebugNotice("Abnormal Termination");
    if (g_previousFilter != nullptr)
        return g_previousFilter(fault);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The options as the log records them.
void LogOptions(int exitOnFailure, bool exitCode, const steplog::Log& log)
{
    const bool any =
        g_debugMode != 0 || exitOnFailure != 0 || g_silentMode != 0 || log.asked || exitCode;
    steplog::Step(g_stepLog, "", "options:%s%s%s%s%s%s", g_debugMode ? " /DEBUG" : "",
                  exitOnFailure ? " /EXITONFAIL" : "", g_silentMode ? " /SILENT" : "",
                  log.asked ? " /LOG=" : "", exitCode ? " /EXITCODE" : "", any ? "" : " none");
    steplog::Step(g_stepLog, "", "log: %s", log.path);
}

bool IsRelease602()
{
    char shortPath[kShortPathBufferSize];
    return PassesReleaseCheckLogged(kLauncherRelease, shortPath, g_stepLog);
}

const char* WhyNotEntered(ownfolder::OwnFolder result)
{
    switch (result) {
    case ownfolder::kOwnPathNotWhole:
        return "its path is longer than 260 characters";
    case ownfolder::kOwnFolderApproximated:
        return "the ANSI code page writes its name only approximately";
    case ownfolder::kOwnFolderTooDeep:
        return "the path of its list would be longer than 259 characters";
    default:
        return "it cannot be made the current directory";
    }
}

// Under "/VERIFY=HEX": whether the kit in the own folder holds its seal, logged; a seal that
// does not hold is shown in the refusal box unless silent. The kit's files are then held until
// ReleaseSeal, whatever the answer.
bool SealHolds(const seal::Pin& pin, const steplog::Log& log)
{
    wchar_t folder[ownfolder::kOwnPathBufferSize] = {};
    size_t folderLength = 0;
    if (ownfolder::FindOwnPathW(folder, &folderLength))
        folder[folderLength] = L'\0';
    else
        folder[0] = L'\0';
    seal::Check(folder, pin, seal::IdOfHandle(log.file), &g_seal);
    if (g_seal.fault == seal::kSealHolds) {
        char hex[seal::kHexBufferSize] = {};
        seal::FormatHash(pin.hash, hex);
        steplog::Step(g_stepLog, "", "seal: holds: %s has the pinned hash %s, %d files match",
                      seal::kSealFileName, hex, g_seal.count);
        return true;
    }
    char why[seal::kFaultBufferSize] = {};
    seal::DescribeFault(g_seal, pin, why);
    steplog::Step(g_stepLog, "", "seal: does not hold: %s; nothing is run", why);
    if (g_silentMode == 0) {
        char text[kSealRefusalBufferSize] = {};
        wsprintfA(text, kSealRefusalFormat, why);
        MessageBoxA(GetDesktopWindow(), text, kLauncherRefusalCaption, kBoxStyle);
    }
    return false;
}

// Runs the launch list, entry by entry, each read only after the one before it has ended.
void RunLaunchList(int exitOnFailure, launchlist::RunOutcome* outcome)
{
    int goOn = 1;
    for (int entry = 1; goOn == 1; ++entry) {
        launchlist::EntryRead read = {};
        launchlist::ReadEntry(entry, &read);
        const char* key = read.key;
        int ran = 0;
        if (read.entry == launchlist::kCommand) {
            CommandRun run = {};
            ran = RunAndWaitLogged(read.value, key, &run);
            if (ran != 0)
                launchlist::NoteCommandEnd(outcome, key, run.exitCode);
            else
                launchlist::NoteNotStarted(outcome, key);
        } else if (read.entry == launchlist::kOverlong) {
            ran = RefuseOverlongCommand(read.value, key);
            launchlist::NoteNotStarted(outcome, key);
        } else if (read.entry == launchlist::kEndsEmpty) {
            steplog::Step(g_stepLog, key, "end of list: an empty value");
        } else {
            steplog::Step(g_stepLog, key, "end of list: no such entry, or the value %s",
                          launchlist::kEndOfList);
        }
        goOn = launchlist::GoesOn(read.entry, ran, exitOnFailure, entry) ? 1 : 0;
        if (goOn == 0 && ran == 0 &&
            (read.entry == launchlist::kCommand || read.entry == launchlist::kOverlong))
            steplog::Step(g_stepLog, key, "end of list: /EXITONFAIL after a failure");
        else if (goOn == 0 && ran != 0)
            steplog::Step(g_stepLog, key, "end of list: the last entry number");
    }
}

// Everything between the options and the end of the list. True on the normal way out, false
// when it was left early.
bool RunGuardedBody(const char* tail, bool exitCode, launchlist::RunOutcome* outcome)
{
    int exitOnFailure = 0;
    if (cmdline::HasOption(tail, launchlist::kExitOnFailOption))
        exitOnFailure = 1;
    LogOptions(exitOnFailure, exitCode, *g_stepLog);

    if (!IsRelease602()) {
        outcome->refused = true;
        if (g_silentMode == 0)
            MessageBoxA(GetDesktopWindow(), kLauncherRefusal, kLauncherRefusalCaption, kBoxStyle);
        return false;
    }
    const ownfolder::OwnFolder entered = launchlist::EnterOwnFolder();
    if (entered != ownfolder::kOwnFolderOk) {
        outcome->ownFolderUnusable = true;
        steplog::Step(g_stepLog, "", "own folder: not used, %s; nothing is run",
                      WhyNotEntered(entered));
        return false;
    }
    const seal::Pin pin = seal::FindPin(tail);
    if (pin.read != seal::kNoPin && !SealHolds(pin, *g_stepLog)) {
        outcome->sealBroken = true;
        seal::Release(&g_seal);
        return false;
    }

    RunLaunchList(exitOnFailure, outcome);
    seal::Release(&g_seal);
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const char* tail = cmdline::CommandLineTail(GetCommandLineA());
    if (cmdline::HasOption(tail, launchlist::kDebugOption))
        g_debugMode = 1;
    if (cmdline::HasOption(tail, launchlist::kSilentOption))
        g_silentMode = 1;
    const bool exitCode = cmdline::HasOption(tail, steplog::kExitCodeOption);
    // Opened before anything is judged, so that a refusal is logged too.
    steplog::Log log;
    steplog::OpenLog(GetCommandLineA(), GetCommandLineW(), &log);
    g_stepLog = &log;
    launchlist::RunOutcome outcome = launchlist::FreshOutcome();

    g_previousFilter = SetUnhandledExceptionFilter(ReportFaultOutOfBody);
    const bool normalExit = RunGuardedBody(tail, exitCode, &outcome);
    SetUnhandledExceptionFilter(g_previousFilter);

    if (!normalExit)
        ShowDebugNotice("Abnormal Termination");

    outcome.logFailed = log.failed;
    char result[launchlist::kReasonBufferSize] = {};
    launchlist::DescribeExitCode(outcome, result);
    steplog::Step(&log, "", "result: %s%s", result,
                  exitCode ? "" : " (the exit code is 0: no /EXITCODE)");
    // The last line could fail as well.
    outcome.logFailed = log.failed;
    steplog::CloseLog(&log);
    g_stepLog = nullptr;
    return exitCode ? static_cast<int>(launchlist::ExitCodeFor(outcome)) : 0;
}
