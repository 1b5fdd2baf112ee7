// bench_runner COUNT COMMAND LINE: starts the command line COUNT times, one after another,
// each waited for to its end. The least any launcher of that list could do.
#include "imports.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLineBufferSize = 261;

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR tail, int)
{
    ImportWhatTheLauncherImports();
    char* rest = nullptr;
    const long count = std::strtol(tail, &rest, 10);
    while (*rest == ' ')
        ++rest;
    for (long i = 0; i < count; ++i) {
        char line[kLineBufferSize] = {};
        std::strncpy(line, rest, kLineBufferSize - 1);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                            nullptr, &startup, &process))
            return 1;
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return 0;
}
