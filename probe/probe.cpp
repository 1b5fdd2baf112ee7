// The probe reads HKLM\SOFTWARE\Orbenda\Quarvex in whatever registry view Windows gives the
// calling program: a 32-bit kit reads what a 32-bit product wrote. No view flag, ever.
#include "probe.h"

#include "ansitext.h"

#include <cstring>

namespace {

constexpr const char kProductKey[] = "SOFTWARE\\Orbenda\\Quarvex";
constexpr const char kLocationValue[] = "Location";

// 260 characters of location; the byte after them stays zero, so a value that fills the
// whole capacity is still a terminated text.
constexpr DWORD kLocationCapacity = 260;
constexpr DWORD kLocationBufferSize = kLocationCapacity + 1;

// Location, separator and "QXUI50.dll": 271 characters at the most, within 520.
constexpr DWORD kLongPathBufferSize = 521;
constexpr DWORD kShortPathCapacity = kShortPathBufferSize - 1;

// The separator goes by the last character, not the last byte: in code page 932 a folder
// name may end in a double-byte character whose second byte is 0x5C.
const char* SeparatorFor(const char* location)
{
    const char* last = ansitext::LastChar(location);
    if (last != nullptr && *last == '\\' && last[1] == '\0')
        return "";
    return "\\";
}

// "Location" as the wide function reads it: the ANSI read of a text of up to 260 bytes came
// from at most twice as many characters (a surrogate pair gives a single byte), and one more
// keeps the text terminated.
constexpr DWORD kWideLocationCapacity = 2 * kLocationBufferSize;

bool IsFullyQualified(const char* path)
{
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && path[2] == '\\';
    const bool unc = path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

} // namespace

bool IsExactLocation(const char* location)
{
    wchar_t valueName[sizeof kLocationValue] = {};
    if (MultiByteToWideChar(CP_ACP, 0, kLocationValue, -1, valueName,
                            static_cast<int>(sizeof kLocationValue)) == 0)
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    wchar_t wide[kWideLocationCapacity + 1] = {};
    DWORD type = REG_NONE;
    DWORD size = kWideLocationCapacity * sizeof(wchar_t);
    const LONG status =
        RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(wide), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    // Other types reach the program as their raw bytes, without any conversion.
    if (!IsStringType(type))
        return true;
    size_t wideLength = 0;
    while (wideLength < size / sizeof(wchar_t) && wide[wideLength] != L'\0')
        ++wideLength;
    return ansitext::ConvertsBackTo(location, std::strlen(location), wide, wideLength);
}

int ReadRegistryValue(HKEY root, const char* subkey, const char* valueName, BYTE* data, DWORD* size)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;

    DWORD type = 0;
    const LONG status = RegQueryValueExA(key, valueName, nullptr, &type, data, size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 1 : 0;
}

int LocateUiLibrary(char* shortPath)
{
    std::memset(shortPath, 0, kShortPathBufferSize);

    char location[kLocationBufferSize] = {};
    DWORD size = kLocationCapacity;
    if (!ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, kLocationValue,
                           reinterpret_cast<BYTE*>(location), &size))
        return 0;
    // A folder that the ANSI code page only approximates is another folder, perhaps one that
    // someone else made: the product counts as not found.
    if (!IsExactLocation(location))
        return 0;

    char longPath[kLongPathBufferSize] = {};
    wsprintfA(longPath, "%s%sQXUI50.dll", location, SeparatorFor(location));

    // Made only of an existing file; on failure the zero fill stands for "no short path".
    GetShortPathNameA(longPath, shortPath, kShortPathCapacity);
    return 1;
}

int QualifyPath(const char* path, char* fullPath)
{
    if (IsFullyQualified(path)) {
        const size_t length = std::strlen(path);
        if (length >= kShortPathBufferSize)
            return 0;
        std::memcpy(fullPath, path, length + 1);
        return 1;
    }
    const DWORD length = GetFullPathNameA(path, kShortPathBufferSize, fullPath, nullptr);
    return length != 0 && length < kShortPathBufferSize ? 1 : 0;
}

int ReadFixedVersion(const char* path, VS_FIXEDFILEINFO* fixed)
{
    // The version information is read through the loader, which looks for a relative path
    // along the DLL search path, the program's own folder first: the file named from the
    // current directory is judged only by its full path.
    char judged[kShortPathBufferSize] = {};
    if (!QualifyPath(path, judged))
        return 0;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(judged, &ignored);
    if (size == 0)
        return 0;

    void* block = HeapAlloc(GetProcessHeap(), 0, size);
    if (block == nullptr)
        return 0;

    int result = 0;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoA(judged, 0, size, block) &&
        VerQueryValueA(block, "\\", reinterpret_cast<void**>(&info), &length) &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        *fixed = *info;
        result = 1;
    }

    HeapFree(GetProcessHeap(), 0, block);
    return result;
}

int CheckUiLibraryVersion(const char* path, VersionRule rule)
{
    VS_FIXEDFILEINFO info = {};
    if (!ReadFixedVersion(path, &info))
        return 0;
    const WORD major = HIWORD(info.dwFileVersionMS);
    const WORD minor = LOWORD(info.dwFileVersionMS);
    return (major == rule.major && (!rule.compareMinor || minor == rule.minor)) ? 1 : 0;
}
