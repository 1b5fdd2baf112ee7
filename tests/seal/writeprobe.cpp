// A test command for a sealed kit: it tries to change a file of the kit while the launcher runs
// its list, and records how each try ended. Its tail is the file's path, relative to its
// current directory (the kit folder); the record goes to the file that KIT_PROBE_LOG names,
// one line "open-for-writing=E delete=E rename=E" with each try's last error (0: it worked).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring TailW()
{
    const wchar_t* line = GetCommandLineW();
    // The program's path is quoted by the launch lists of the tests.
    const wchar_t* tail = line;
    if (*tail == L'"') {
        tail = std::wcschr(tail + 1, L'"');
        tail = tail != nullptr ? tail + 1 : line + std::wcslen(line);
    } else {
        while (*tail != L'\0' && *tail != L' ')
            ++tail;
    }
    while (*tail == L' ')
        ++tail;
    return tail;
}

DWORD TryOpenForWriting(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD written = 0;
    WriteFile(file, "X", 1, &written, nullptr);
    CloseHandle(file);
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const std::wstring path = TailW();
    const DWORD opened = TryOpenForWriting(path);
    const DWORD deleted = DeleteFileW(path.c_str()) ? 0 : GetLastError();
    const std::wstring moved = path + L".moved";
    const DWORD renamed = MoveFileW(path.c_str(), moved.c_str()) ? 0 : GetLastError();
    char record[128] = {};
    std::snprintf(record, sizeof record, "open-for-writing=%lu delete=%lu rename=%lu\r\n", opened,
                  deleted, renamed);
    char log[1024] = {};
    const DWORD length = GetEnvironmentVariableA("KIT_PROBE_LOG", log, sizeof log);
    if (length == 0 || length >= sizeof log)
        return 1;
    HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, record, static_cast<DWORD>(std::strlen(record)), &written, nullptr);
    CloseHandle(file);
    return 0;
}
