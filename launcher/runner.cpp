// The command runner. Each command is started with the launcher's own environment and current
// directory and waited for to its end; nothing is inherited, and nothing of it outlives the
// call.
#include "runner.h"

#include "ansitext.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>

int g_debugMode = 0;
int g_silentMode = 0;
steplog::Log* g_stepLog = nullptr;

namespace {

// wvsprintfA writes at most 1,023 characters and the terminator, so this holds any text it
// makes.
constexpr int kNoticeBufferSize = 1024;

// The full path of a started program's image. QueryFullProcessImageNameA fails rather than cut
// a longer one.
constexpr DWORD kImagePathBufferSize = 1024;

constexpr UINT kNoticeStyle = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;

constexpr const char kStartingNotice[] = "Starting Process [%s]";
constexpr const char kWaitingNotice[] =
    "Something went wrong while waiting for the process [%s] to finish!!; @ERR=0x%x";
constexpr const char kLaunchingNotice[] =
    "Something went wrong while Launching the process [%s]; @ERR=0x%x";
constexpr const char kFinishedNotice[] = "Finished Process [%s]";

// Copies the first kCommandCapacity bytes of `text` into `shown`, cut back to the last whole
// character, so that the copy never ends in a lone lead byte.
void CopyShownPart(const char* text, char* shown)
{
    const char* end = text;
    for (;;) {
        const char* next = ansitext::NextChar(end);
        if (next == end || static_cast<size_t>(next - text) > kCommandCapacity)
            break;
        end = next;
    }
    const size_t length = static_cast<size_t>(end - text);
    std::memcpy(shown, text, length);
    shown[length] = '\0';
}

// Logs the start of a command with the image that the system really started: a program named
// without a path may have been found in the kit folder rather than in the system folder.
void LogStarted(const char* key, HANDLE process)
{
    // Nothing to ask without a log that takes the line.
    if (g_stepLog == nullptr || g_stepLog->file == INVALID_HANDLE_VALUE)
        return;
    char image[kImagePathBufferSize] = {};
    DWORD size = kImagePathBufferSize;
    if (QueryFullProcessImageNameA(process, 0, image, &size))
        steplog::Step(g_stepLog, key, "started: %s", image);
    else
        steplog::Step(g_stepLog, key, "started: image path unknown, error 0x%lx", GetLastError());
}

} // namespace

// Variadic on purpose: wvsprintfA takes the values as they were passed.
void ShowDebugNotice(const char* format, ...) // NOLINT(cert-dcl50-cpp)
{
    if (g_debugMode == 0)
        return;

    char text[kNoticeBufferSize] = {};
    va_list values{};
    va_start(values, format);
    wvsprintfA(text, format, values);
    va_end(values);
    if (g_silentMode != 0) {
        steplog::Step(g_stepLog, "", "notice: %s", text);
        return;
    }
    MessageBoxA(nullptr, text, "DEBUG", kNoticeStyle);
}

int RunAndWait(const char* commandLine)
{
    CommandRun ignored = {};
    return RunAndWaitLogged(commandLine, "", &ignored);
}

int RunAndWaitLogged(const char* commandLine, const char* key, CommandRun* run)
{
    PROCESS_INFORMATION process;
    STARTUPINFOA startup;
    std::memset(&process, 0, sizeof process);
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;

    // CreateProcess may write to the command line it is given; it gets a copy of its own.
    char line[kCommandBufferSize] = {};
    const size_t length = std::strlen(commandLine);
    std::memcpy(line, commandLine, length < kCommandCapacity ? length : kCommandCapacity);

    steplog::Step(g_stepLog, key, "command: %s", commandLine);
    ShowDebugNotice(kStartingNotice, commandLine);
    const DWORD startedAt = GetTickCount();
    int result = CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                nullptr, nullptr, &startup, &process)
                     ? 1
                     : 0;
    // Each log line is written before the step that follows it; the error code that a notice
    // shows is kept across the write.
    if (result == 0) {
        const DWORD error = GetLastError();
        steplog::Step(g_stepLog, key, "not started: error 0x%lx", error);
        SetLastError(error);
    } else {
        LogStarted(key, process.hProcess);
    }
    if (result != 0 && WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
        result = 0;
        const DWORD error = GetLastError();
        steplog::Step(g_stepLog, key, "not waited for: error 0x%lx", error);
        SetLastError(error);
        ShowDebugNotice(kWaitingNotice, commandLine, GetLastError());
    }
    if (result == 0) {
        ShowDebugNotice(kLaunchingNotice, commandLine, GetLastError());
    } else {
        run->milliseconds = GetTickCount() - startedAt;
        run->exitCode = 0;
        if (GetExitCodeProcess(process.hProcess, &run->exitCode))
            steplog::Step(g_stepLog, key, "ended: exit code %lu after %lu ms", run->exitCode,
                          run->milliseconds);
    }

    // Closed only now, so that no close can change an error code that a notice shows.
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);

    ShowDebugNotice(kFinishedNotice, commandLine);
    return result;
}

int RefuseOverlongCommand(const char* value, const char* key)
{
    char shown[kCommandBufferSize] = {};
    CopyShownPart(value, shown);
    steplog::Step(g_stepLog, key, "refused: longer than %u characters, never run: %s",
                  kCommandCapacity, shown);
    ShowDebugNotice(kStartingNotice, shown);
    ShowDebugNotice(kLaunchingNotice, shown, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    ShowDebugNotice(kFinishedNotice, shown);
    return 0;
}
