// fileversion PATH
// Prints the file version of PATH as a deployment tool's file detection rule reads it: the
// environment references in PATH expanded in this program's own bitness (so %ProgramFiles%
// of a 32-bit build is "C:\Program Files (x86)", as for a 32-bit app on 64-bit Windows), then
// the fixed version information of the file. Prints "none" when the file has none or is
// missing; the exit code is 0 either way, 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fileversion PATH\n");
        return 2;
    }
    char path[MAX_PATH * 2] = {};
    const DWORD expanded = ExpandEnvironmentStringsA(argv[1], path, sizeof path);
    if (expanded == 0 || expanded > sizeof path) {
        std::fprintf(stderr, "fileversion: cannot expand %s\n", argv[1]);
        return 2;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    std::vector<char> info(size == 0 ? 1 : size);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        std::printf("%s: none\n", path);
        return 0;
    }
    std::printf("%s: %lu.%lu.%lu.%lu\n", path, HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
    return 0;
}
