// The probe reads the product key in whatever registry view Windows gives the calling
// program: a 32-bit kit reads what a 32-bit product wrote. No view flag, ever.
#include "probe.h"

#include "ansitext.h"
#include "product.h"
#include "versionfunctions.h"

#include <cstring>

namespace {

constexpr DWORD kShortPathCapacity = kShortPathBufferSize - 1;

// "Location" as the wide function reads it: the ANSI read of a text of up to 260 bytes came
// from at most twice as many characters (a surrogate pair gives a single byte), and one more
// keeps the text terminated.
constexpr DWORD kWideLocationCapacity = 2 * kLocationBufferSize;

// Opens root\subkey for reading only and reads one value. `opened` tells a key that could not
// be opened from a value that could not be read.
LONG QueryValue(HKEY root, const char* subkey, const char* valueName, BYTE* data, DWORD* size,
                DWORD* type, bool* opened)
{
    HKEY key = nullptr;
    const LONG open = RegOpenKeyExA(root, subkey, 0, KEY_READ, &key);
    *opened = open == ERROR_SUCCESS;
    if (!*opened)
        return open;
    const LONG status = RegQueryValueExA(key, valueName, nullptr, type, data, size);
    RegCloseKey(key);
    return status;
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Whether `location`, as read through the ANSI code page, is "Location" as the wide function
// reads it. A value of another type reaches the program as raw bytes and always is.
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
    if (!IsStringType(type))
        return true;
    size_t wideLength = 0;
    while (wideLength < size / sizeof(wchar_t) && wide[wideLength] != L'\0')
        ++wideLength;
    return ansitext::ConvertsBackTo(location, std::strlen(location), wide, wideLength);
}

bool IsFullyQualified(const char* path)
{
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && path[2] == '\\';
    const bool unc = path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

// The length of `path` as the file functions count it: they take it in UTF-16, where a
// double-byte character of the ANSI code page is one character. One that cannot be converted
// counts as too long.
DWORD FileFunctionLength(const char* path)
{
    const int converted = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    return converted > 0 ? static_cast<DWORD>(converted - 1) : kLibraryPathBufferSize;
}

bool IsExistingFile(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

int ReadRegistryValue(HKEY root, const char* subkey, const char* valueName, BYTE* data, DWORD* size)
{
    DWORD type = REG_NONE;
    bool opened = false;
    return QueryValue(root, subkey, valueName, data, size, &type, &opened) == ERROR_SUCCESS ? 1 : 0;
}

LocationRead ReadLocation(char* location, DWORD* type, DWORD* size)
{
    std::memset(location, 0, kLocationBufferSize);
    *type = REG_NONE;
    *size = kLocationCapacity;
    bool opened = false;
    const LONG status = QueryValue(HKEY_LOCAL_MACHINE, kProductKey, kLocationValue,
                                   reinterpret_cast<BYTE*>(location), size, type, &opened);
    if (status != ERROR_SUCCESS) {
        // A failed read may leave anything in the buffer.
        std::memset(location, 0, kLocationBufferSize);
        if (!opened)
            return kNoProductKey;
        if (status == ERROR_FILE_NOT_FOUND)
            return kNoLocationValue;
        return status == ERROR_MORE_DATA ? kLocationTooLong : kLocationUnreadable;
    }
    // A folder that the ANSI code page only approximates is another folder, perhaps one that
    // someone else made: the product counts as not found.
    return IsExactLocation(location) ? kLocationRead : kLocationApproximated;
}

DWORD FormUiLibraryPath(const char* location, char* path)
{
    static_assert(kLibraryPathBufferSize > kLocationCapacity + 1 + sizeof kUiLibraryFile,
                  "Location, a separator and the library's name fit");
    wsprintfA(path, "%s%s%s", location, ansitext::SeparatorAfter(location), kUiLibraryFile);
    const DWORD given = FileFunctionLength(path);
    if (IsFullyQualified(path))
        return given;
    // Windows limits a relative path by its full form, for the prefix that lifts the limit
    // takes no relative path.
    char full[kLibraryPathBufferSize] = {};
    const DWORD length = GetFullPathNameA(path, kLibraryPathBufferSize, full, nullptr);
    if (length == 0 || length >= kLibraryPathBufferSize)
        return kLibraryPathBufferSize;
    const DWORD qualified = FileFunctionLength(full);
    return qualified > given ? qualified : given;
}

int LocateUiLibrary(char* shortPath)
{
    std::memset(shortPath, 0, kShortPathBufferSize);

    char location[kLocationBufferSize] = {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (ReadLocation(location, &type, &size) != kLocationRead)
        return 0;

    // A path longer than Windows' file functions take finds no library, also where the system
    // at hand would take it: the programs keep to the documented limit.
    char longPath[kLibraryPathBufferSize] = {};
    if (FormUiLibraryPath(location, longPath) > kLibraryPathCapacity)
        return 1;

    // Made only of an existing file; on failure the zero fill stands for "no library". But the
    // lookup lists every folder on the way, and fails for a library that is there when one of
    // them may be passed but not listed, is held open for deletion, or (under Wine) shares its
    // short name with another folder: that library is judged, and loaded, by its long path.
    const DWORD length = GetShortPathNameA(longPath, shortPath, kShortPathCapacity);
    if (length == 0 || length >= kShortPathCapacity) {
        std::memset(shortPath, 0, kShortPathBufferSize);
        if (IsExistingFile(longPath))
            std::memcpy(shortPath, longPath, std::strlen(longPath) + 1);
    }
    return 1;
}

bool QualifyPath(const char* path, char* fullPath)
{
    if (IsFullyQualified(path)) {
        const size_t length = std::strlen(path);
        if (length >= kShortPathBufferSize)
            return false;
        std::memcpy(fullPath, path, length + 1);
        return true;
    }
    const DWORD length = GetFullPathNameA(path, kShortPathBufferSize, fullPath, nullptr);
    return length != 0 && length < kShortPathBufferSize;
}

bool ReadFixedVersion(const char* path, VS_FIXEDFILEINFO* fixed)
{
    // The version information is read through the loader, which looks for a relative path
    // along the DLL search path, the program's own folder first: the file named from the
    // current directory is judged only by its full path.
    char judged[kShortPathBufferSize] = {};
    if (!QualifyPath(path, judged))
        return false;
    // Without the system folder's functions no release is readable.
    const versionfunctions::Functions* version = versionfunctions::Bind();
    if (version == nullptr)
        return false;
    DWORD ignored = 0;
    const DWORD size = version->getFileVersionInfoSize(judged, &ignored);
    if (size == 0)
        return false;

    void* block = HeapAlloc(GetProcessHeap(), 0, size);
    if (block == nullptr)
        return false;

    bool read = false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (version->getFileVersionInfo(judged, 0, size, block) &&
        version->verQueryValue(block, "\\", reinterpret_cast<void**>(&info), &length) &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        *fixed = *info;
        read = true;
    }

    HeapFree(GetProcessHeap(), 0, block);
    return read;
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
