// The launcher's entry: it reads its options, refuses any release of Quarvex but 6.02, makes
// its own folder the current directory and runs the launch list ".\Ferrwind.ini" beside it,
// one command at a time. It always answers 0.
#include "runner.h"

#include "ansitext.h"
#include "cmdline.h"
#include "probe.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace {

// The launcher's own path and the parts made of it: 260 characters and the terminator.
constexpr DWORD kPathBufferSize = 261;
constexpr int kKeyNameBufferSize = 16;
// Well above a command line, so that the length delivered tells a value over
// kCommandCapacity from one that fits.
constexpr DWORD kValueBufferSize = 1024;

constexpr VersionRule kRelease602 = {6, 2, true};
constexpr UINT kBoxStyle = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;

constexpr const char kListFile[] = ".\\Ferrwind.ini";
constexpr const char kListSection[] = "Ferrowind";
constexpr const char kEndOfList[] = "%@%";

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

int IsRelease602()
{
    char shortPath[kShortPathBufferSize];
    return LocateUiLibrary(shortPath) != 0 && CheckUiLibraryVersion(shortPath, kRelease602) != 0;
}

// Splits a full path into its drive ("C:") and its folder up to and including the last
// separator. Walked by characters: under code page 932 a second byte may be 0x5C.
void SplitOwnPath(const char* path, char* drive, char* folder)
{
    const char* rest = path;
    const char* second = ansitext::NextChar(path);
    if (*second == ':') {
        rest = ansitext::NextChar(second);
        std::memcpy(drive, path, static_cast<size_t>(rest - path));
        drive[rest - path] = '\0';
    } else {
        drive[0] = '\0';
    }

    const char* folderEnd = rest;
    for (const char* p = rest; *p != '\0'; p = ansitext::NextChar(p))
        if (*p == '\\' || *p == '/')
            folderEnd = p + 1;
    std::memcpy(folder, rest, static_cast<size_t>(folderEnd - rest));
    folder[folderEnd - rest] = '\0';
}

// Makes the folder of the launcher's own executable current. 0 when that cannot be done: the
// launch list is then read nowhere, since the inherited current directory may hold some other
// ".\Ferrwind.ini".
int EnterOwnFolder()
{
    char ownPath[kPathBufferSize] = {};
    const DWORD length = GetModuleFileNameA(nullptr, ownPath, kPathBufferSize);
    if (length == 0 || length >= kPathBufferSize)
        return 0;

    char drive[kPathBufferSize] = {};
    char folder[kPathBufferSize] = {};
    SplitOwnPath(ownPath, drive, folder);
    char joined[kPathBufferSize] = {};
    wsprintfA(joined, "%s%s", drive, folder);
    if (joined[0] == '\0')
        return 0;
    return SetCurrentDirectoryA(joined) ? 1 : 0;
}

// Runs the launch list, entry by entry, each read only after the one before it has ended.
void RunLaunchList(int exitOnFailure)
{
    int goOn = 1;
    for (int entry = 1; goOn == 1; ++entry) {
        char keyName[kKeyNameBufferSize] = {};
        wsprintfA(keyName, "app%d", entry);
        char value[kValueBufferSize] = {};
        const DWORD delivered = GetPrivateProfileStringA(kListSection, keyName, kEndOfList, value,
                                                         kValueBufferSize, kListFile);
        if (delivered == 0 || ansitext::SameText(value, kEndOfList)) {
            goOn = 0;
        } else {
            const int ran =
                delivered > kCommandCapacity ? RefuseOverlongCommand(value) : RunAndWait(value);
            if (ran == 0 && exitOnFailure == 1)
                goOn = 0;
        }
        // "app%d" has no key after the largest entry number.
        if (entry == INT_MAX)
            goOn = 0;
    }
}

// Everything between the options and the end of the list. 1 on the normal way out, 0 when it
// was left early.
int RunGuardedBody(const char* tail)
{
    int exitOnFailure = 0;
    if (cmdline::HasOption(tail, "/DEBUG"))
        g_debugMode = 1;
    if (cmdline::HasOption(tail, "/EXITONFAIL"))
        exitOnFailure = 1;

    if (IsRelease602() == 0) {
        MessageBoxA(GetDesktopWindow(), "This hotfix is valid only for Quarvex 6.02.",
                    "Hotfix Error", kBoxStyle);
        return 0;
    }
    if (EnterOwnFolder() == 0)
        return 0;

    RunLaunchList(exitOnFailure);
    return 1;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const char* tail = cmdline::CommandLineTail(GetCommandLineA());

    g_previousFilter = SetUnhandledExceptionFilter(ReportFaultOutOfBody);
    const int normalExit = RunGuardedBody(tail);
    SetUnhandledExceptionFilter(g_previousFilter);

    if (normalExit == 0)
        ShowDebugNotice("Abnormal Termination");
    return 0;
}
