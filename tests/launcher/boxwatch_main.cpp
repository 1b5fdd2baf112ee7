// boxwatch [--pause MS] COMMAND LINE...
// Runs the command line, prints each message box of the process it starts as it dismisses
// it with OK, and at the end the process's full exit code. For demonstrations and the trace
// tests: a message box otherwise waits for someone to press OK.
#include "boxwatch.h"
#include "childprocess.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int main()
{
    // The command line is taken from the raw one, so that its quoting reaches the program as
    // written.
    const wchar_t* p = GetCommandLineW();
    auto skipWord = [&p] {
        bool quoted = false;
        while (*p != L'\0' && (quoted || (*p != L' ' && *p != L'\t'))) {
            if (*p == L'"')
                quoted = !quoted;
            ++p;
        }
        while (*p == L' ' || *p == L'\t')
            ++p;
    };
    skipWord();
    DWORD pause = 0;
    if (std::wcsncmp(p, L"--pause ", 8) == 0) {
        p += 8;
        pause = std::wcstoul(p, nullptr, 10);
        skipWord();
    }
    if (*p == L'\0') {
        std::fprintf(stderr, "usage: boxwatch [--pause MS] COMMAND LINE...\n");
        return 2;
    }

    testsupport::RunOptions options;
    options.timeoutMs = INFINITE;
    options.onBox = [pause](size_t, const boxwatch::Box& box, HANDLE) {
        Sleep(pause);
        std::printf("  box: %s\n", boxwatch::Describe(box).c_str());
        std::fflush(stdout);
    };
    const testsupport::RunResult run = testsupport::RunProcess(p, options);
    if (!run.started) {
        std::fprintf(stderr, "boxwatch: cannot start the command (error %lu)\n", run.startError);
        return 1;
    }
    std::printf("  exit code %lu\n", run.exitCode);
    return 0;
}
