// The launcher's entry: it reads its options, refuses any release of Quarvex but 6.02, makes
// its own folder the current directory and runs the launch list ".\Ferrwind.ini" beside it,
// one command at a time. It always answers 0.
#include "runner.h"

#include "cmdline.h"
#include "launchlist.h"
#include "releaserules.h"

#include <windows.h>

namespace {

constexpr UINT kBoxStyle = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

// Set only while the guarded body runs: a fault that leaves it is reported, and then goes on
// to the filter that was there before, so that the process ends with the fault's code.
LONG WINAPI ReportFaultOutOfBody(EXCEPTION_POINTERS* fault)
{
    ShowDebugNotice("Abnormal Termination");
    if (g_previousFilter != nullptr)
        return g_previousFilter(fault);
    return EXCEPTION_CONTINUE_SEARCH;
}

bool IsRelease602()
{
    char shortPath[kShortPathBufferSize];
    return PassesReleaseCheck(kLauncherRelease, shortPath);
}

// Runs the launch list, entry by entry, each read only after the one before it has ended.
void RunLaunchList(int exitOnFailure)
{
    int goOn = 1;
    for (int entry = 1; goOn == 1; ++entry) {
        char value[launchlist::kValueBufferSize] = {};
        DWORD delivered = 0;
        const launchlist::Entry read = launchlist::ReadEntry(entry, value, &delivered);
        int ran = 0;
        if (read == launchlist::kCommand)
            ran = RunAndWait(value);
        else if (read == launchlist::kOverlong)
            ran = RefuseOverlongCommand(value);
        goOn = launchlist::GoesOn(read, ran, exitOnFailure, entry) ? 1 : 0;
    }
}

// Everything between the options and the end of the list. True on the normal way out, false
// when it was left early.
bool RunGuardedBody(const char* tail)
{
    int exitOnFailure = 0;
    if (cmdline::HasOption(tail, launchlist::kDebugOption))
        g_debugMode = 1;
    if (cmdline::HasOption(tail, launchlist::kExitOnFailOption))
        exitOnFailure = 1;

    if (!IsRelease602()) {
        MessageBoxA(GetDesktopWindow(), kLauncherRefusal, kLauncherRefusalCaption, kBoxStyle);
        return false;
    }
    if (launchlist::EnterOwnFolder() != ownfolder::kOwnFolderOk)
        return false;

    RunLaunchList(exitOnFailure);
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const char* tail = cmdline::CommandLineTail(GetCommandLineA());

    g_previousFilter = SetUnhandledExceptionFilter(ReportFaultOutOfBody);
    const bool normalExit = RunGuardedBody(tail);
    SetUnhandledExceptionFilter(g_previousFilter);

    if (!normalExit)
        ShowDebugNotice("Abnormal Termination");
    return 0;
}
