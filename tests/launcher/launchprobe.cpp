// The test command that launch lists name. It appends one record of what it was given to the
// file that KIT_PROBE_LOG names, and does what its tail asks:
//   exit=N       end with exit code N (decimal; 0 when absent)
//   sleep=MS     stay running that long before recording its end
//   waitevent=E  wait (at most 30 s) until the named event E is set
//   addentry=K   write K = "<this program> label=added" into .\Ferrwind.ini, section
//                "Ferrowind", before ending
// If KIT_PROBE_EVENT holds the value of an event handle and this process holds that handle,
// it sets the event: it inherited a handle that it should not have.
#include "proberecords.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned long long Now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<unsigned long long>(counter.QuadPart);
}

// The file name of this program's own image, whatever copy of it runs (pathprobe.exe is one).
std::string OwnFileName()
{
    constexpr DWORD kImageBufferSize = 1024;
    wchar_t image[kImageBufferSize] = {};
    const DWORD length = GetModuleFileNameW(nullptr, image, kImageBufferSize);
    if (length == 0 || length >= kImageBufferSize)
        return std::string();
    const wchar_t* name = image;
    for (const wchar_t* p = image; *p != L'\0'; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    char narrow[kImageBufferSize] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, static_cast<int>(kImageBufferSize), nullptr,
                        nullptr);
    return narrow;
}

// The decimal number after `name` in the tail, or `otherwise`.
unsigned long NumberAfter(const char* tail, const char* name, unsigned long otherwise)
{
    const char* found = std::strstr(tail, name);
    return found != nullptr ? std::strtoul(found + std::strlen(name), nullptr, 10) : otherwise;
}

std::string WordAfter(const char* tail, const char* name)
{
    const char* found = std::strstr(tail, name);
    if (found == nullptr)
        return std::string();
    found += std::strlen(name);
    return std::string(found, std::strcspn(found, " \t\""));
}

std::string Env(const char* name)
{
    char value[1024] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value) : std::string();
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const unsigned long long start = Now();
    const char* commandLine = GetCommandLineA();
    // Only the arguments steer it: the program's own path may hold anything.
    const char* tail = std::strstr(commandLine, ".exe");
    tail = tail != nullptr ? tail : commandLine;

    int eventSet = 0;
    const std::string eventValue = Env("KIT_PROBE_EVENT");
    if (!eventValue.empty()) {
        const auto handle = reinterpret_cast<HANDLE>(
            static_cast<UINT_PTR>(std::strtoull(eventValue.c_str(), nullptr, 10)));
        eventSet = SetEvent(handle) ? 1 : 0;
    }

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    char cwd[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    const DWORD priority = GetPriorityClass(GetCurrentProcess());

    Sleep(NumberAfter(tail, "sleep=", 0));
    const std::string event = WordAfter(tail, "waitevent=");
    if (!event.empty()) {
        HANDLE released = OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
        if (released != nullptr) {
            WaitForSingleObject(released, 30000);
            CloseHandle(released);
        }
    }

    const std::string key = WordAfter(tail, "addentry=");
    if (!key.empty()) {
        char self[MAX_PATH + 1] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        const std::string value = std::string("\"") + self + "\" label=added";
        WritePrivateProfileStringA("Ferrowind", key.c_str(), value.c_str(), ".\\Ferrwind.ini");
    }

    const std::string log = Env("KIT_PROBE_LOG");
    if (!log.empty()) {
        proberecords::Record r;
        r.start = start;
        r.end = Now();
        r.flags = startup.dwFlags;
        r.show = startup.wShowWindow;
        r.priority = priority;
        r.eventSet = eventSet;
        r.title = startup.lpTitle != nullptr ? startup.lpTitle : "";
        r.cwd = cwd;
        r.commandLine = commandLine;
        r.image = OwnFileName();
        const std::string record = proberecords::Format(r);
        HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    return static_cast<int>(NumberAfter(tail, "exit=", 0));
}
