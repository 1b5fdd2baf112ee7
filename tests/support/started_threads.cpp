// Every test program ends only once each of its threads has finished starting. Wine's 32-bit
// loader dies of a segmentation fault (its own signal handler faults) when a process ends while
// one of its threads is still being set up. GoogleTest makes such a thread itself: the first
// failure, skip or trace on a thread starts a thread that watches it, and a skip in the last test
// of a shard starts one just before the program ends. So after the last test the program waits
// until every other thread of the process has reached its own code, as the loader tells each new
// thread's start to the program (a TLS callback).
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <set>

namespace {

SRWLOCK g_startedLock = SRWLOCK_INIT;
// The threads whose start the loader has told; the set is made by the first thread that starts
// after the main one, and lives until the process ends.
std::set<DWORD>* g_started = nullptr;
// Set whenever one more thread has started.
const HANDLE g_oneMoreStarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID)
{
    if (reason != DLL_THREAD_ATTACH)
        return;
    AcquireSRWLockExclusive(&g_startedLock);
    if (g_started == nullptr)
        g_started = new std::set<DWORD>;
    g_started->insert(GetCurrentThreadId());
    ReleaseSRWLockExclusive(&g_startedLock);
    if (g_oneMoreStarted != nullptr)
        SetEvent(g_oneMoreStarted);
}

bool HasStarted(DWORD thread)
{
    AcquireSRWLockShared(&g_startedLock);
    const bool started = g_started != nullptr && g_started->count(thread) != 0;
    ReleaseSRWLockShared(&g_startedLock);
    return started;
}

// The threads of this process other than the calling one that have not started yet; -1 when
// the threads cannot be listed.
int ThreadsStillStarting()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int starting = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
            entry.th32ThreadID != GetCurrentThreadId() && !HasStarted(entry.th32ThreadID))
            ++starting;
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return starting;
}

// A thread that never reaches its own code (one made without the loader's notice) is not waited
// for beyond this, so that the program still ends.
constexpr DWORD kStartLimitMs = 30000;

void WaitUntilEveryThreadHasStarted()
{
    const DWORD begun = GetTickCount();
    int starting = ThreadsStillStarting();
    while (starting > 0 && GetTickCount() - begun < kStartLimitMs) {
        WaitForSingleObject(g_oneMoreStarted, 100);
        starting = ThreadsStillStarting();
    }
    if (starting != 0)
        std::printf("started_threads: %d thread(s) of the test program not seen starting\n",
                    starting);
}

class EveryThreadStartedAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override
    {
        WaitUntilEveryThreadHasStarted();
    }
};

::testing::Environment* const kEveryThreadStartedAtTheEnd =
    ::testing::AddGlobalTestEnvironment(new EveryThreadStartedAtTheEnd);

} // namespace

// The loader calls the callbacks of this list for the program's own image, also for each new
// thread (mingw-w64's start-up code provides the TLS directory that names the list).
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK kStartedThreadsCallback = OnThreadEvent;
