/*
 * Starts a child process, waits for it up to a time limit and gathers its exit code and message
 * boxes. A failed start returns early with the error, while an output file that cannot be created
 * throws before any process exists.
 */
#include "childprocess.h"

#include <memory>
#include <stdexcept>

namespace testsupport {

RunResult RunProcess(const std::wstring& commandLine, RunOptions options)
{
    RunResult result;
    options.startup.cb = sizeof options.startup;
    bool inherit = options.inheritHandles;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!options.outputFile.empty()) {
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        output = CreateFileA(options.outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot create " + options.outputFile);
        // With this flag all three standard handles come from the record, so input is passed on
        // too, and inheritance must be on.
        options.startup.dwFlags |= STARTF_USESTDHANDLES;
        options.startup.hStdOutput = output;
        options.startup.hStdError = output;
        options.startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        inherit = true;
    }
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring line = commandLine;
    const BOOL started = CreateProcessW(
        nullptr, &line[0], nullptr, nullptr, inherit ? TRUE : FALSE, options.creationFlags, nullptr,
        options.directory.empty() ? nullptr : options.directory.c_str(), &options.startup,
        &process);
    // Read before CloseHandle, which could change the last error.
    result.startError = started ? 0 : GetLastError();
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    if (!started)
        return result;
    result.started = true;
    std::unique_ptr<boxwatch::Watcher> watcher;
    if (options.watchBoxes || options.onBox) {
        const auto onBox = options.onBox;
        const HANDLE handle = process.hProcess;
        watcher = std::make_unique<boxwatch::Watcher>(
            process.dwProcessId, [onBox, handle](size_t index, const boxwatch::Box& box) {
                if (onBox)
                    onBox(index, box, handle);
            });
    }
    result.finished = WaitForSingleObject(process.hProcess, options.timeoutMs) == WAIT_OBJECT_0;
    if (!result.finished) {
        // The exit code read below is then normally 0xDEAD.
        TerminateProcess(process.hProcess, 0xDEAD);
        WaitForSingleObject(process.hProcess, 10000);
    }
    if (watcher) {
        // Stop joins the watcher's thread, so the box list is final and no callback can still use
        // the process handle when it is closed below.
        watcher->Stop();
        result.boxes = watcher->Boxes();
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

} // namespace testsupport
