// boxwatch [--pause MS] COMMAND LINE...
// Runs the command line, prints each message box of the process it starts as it dismisses
// it with OK, and at the end the process's full exit code. For demonstrations: a message box
// otherwise waits for someone to press OK.
#include "boxwatch.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main()
{
    // The command line is taken from the raw one, so that its quoting reaches the program as
    // written.
    const char* p = GetCommandLineA();
    auto skipWord = [&p] {
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            ++p;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
    };
    skipWord();
    DWORD pause = 0;
    if (std::strncmp(p, "--pause ", 8) == 0) {
        p += 8;
        pause = std::strtoul(p, nullptr, 10);
        skipWord();
    }
    if (*p == '\0') {
        std::fprintf(stderr, "usage: boxwatch [--pause MS] COMMAND LINE...\n");
        return 2;
    }

    std::string line = p;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "boxwatch: cannot start %s (error %lu)\n", p, GetLastError());
        return 1;
    }
    {
        boxwatch::Watcher watcher(process.dwProcessId, [pause](size_t, const boxwatch::Box& box) {
            Sleep(pause);
            std::printf("  box: %s\n", boxwatch::Describe(box).c_str());
            std::fflush(stdout);
        });
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("  exit code %lu\n", code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
