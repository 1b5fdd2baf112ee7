// The one way the tests start a process and wait for it: wide command line and folder (the
// tests start programs from folders that the ANSI code page cannot name), start-up record,
// creation flags, handle inheritance, output to a file, a watcher for the boxes the process
// shows, and a time limit after which the process is ended, so that a hang fails a test
// instead of stopping the run.
#pragma once

#include "boxwatch.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
    std::wstring directory; // empty: the caller's current directory
    DWORD creationFlags = 0;
    bool inheritHandles = false;
    STARTUPINFOW startup = {}; // cb is set by Run
    // Standard output and error go to this file, made anew; empty: inherited.
    std::string outputFile;
    DWORD timeoutMs = 60000; // INFINITE: no limit
    // Watch the process's message boxes, pressing OK on each; `onBox` is called for each box
    // before it is dismissed, with its number and the process's handle.
    bool watchBoxes = false;
    std::function<void(size_t, const boxwatch::Box&, HANDLE process)> onBox;
};

struct RunResult {
    bool started = false;
    bool finished = false; // false: still running after the time limit, then ended
    DWORD exitCode = 0;    // the full 32-bit exit code
    DWORD startError = 0;  // GetLastError of a failed start
    std::vector<boxwatch::Box> boxes;
};

RunResult RunProcess(const std::wstring& commandLine, RunOptions options = RunOptions());

} // namespace testsupport
