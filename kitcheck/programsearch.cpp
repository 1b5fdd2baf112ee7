// The system's order for a program named without a path: the launcher's folder, the current
// directory (both the kit folder), the system folder, the 16-bit system folder, the Windows
// folder, then PATH. A name with ".exe" left off is looked for with it. An unquoted command
// line is tried name by name at each blank, the shortest first.
#include "programsearch.h"

#include "ansitext.h"

#include <windows.h>

#include <cstring>

namespace programsearch {

namespace {

// PATH may be 32,767 characters; the four folders before it fit in the rest.
constexpr DWORD kSearchPathBufferSize = 36 * 1024;
constexpr DWORD kFolderBufferSize = MAX_PATH + 1;
char g_searchPath[kSearchPathBufferSize];
// The parts of the search path before and after the system's own folders: the kit folder, and
// the system folder, the 16-bit system folder and the Windows folder.
char g_kitFolder[kFolderBufferSize];
char g_systemFolders[kSearchPathBufferSize];

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Appends `folder` and a separating semicolon; false when it does not fit.
bool AppendFolder(char* list, size_t* used, const char* folder)
{
    const size_t length = std::strlen(folder);
    if (length == 0)
        return true;
    if (*used + length + 2 > kSearchPathBufferSize)
        return false;
    std::memcpy(list + *used, folder, length);
    *used += length;
    list[(*used)++] = ';';
    list[*used] = '\0';
    return true;
}

bool HasPath(const char* name)
{
    for (const char* p = name; *p != '\0'; p = ansitext::NextChar(p))
        if (*p == '\\' || *p == '/' || *p == ':')
            return true;
    return false;
}

// The extension of the last part of `path` with its dot, or the empty text.
const char* ExtensionOf(const char* path)
{
    const char* extension = "";
    for (const char* p = path; *p != '\0'; p = ansitext::NextChar(p)) {
        if (*p == '\\' || *p == '/')
            extension = "";
        else if (*p == '.')
            extension = p;
    }
    return extension;
}

// A program file begins with "MZ"; batch files are started through the command processor.
Outcome Judge(const char* file)
{
    const char* extension = ExtensionOf(file);
    if (lstrcmpiA(extension, ".bat") == 0 || lstrcmpiA(extension, ".cmd") == 0)
        return kFound;
    HANDLE handle = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return kNotAProgram;
    char head[2] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(handle, head, sizeof head, &read, nullptr);
    CloseHandle(handle);
    return ok && read == sizeof head && head[0] == 'M' && head[1] == 'Z' ? kFound : kNotAProgram;
}

// Looks `name` up as the system would; the file into `found`. Folders do not count.
bool Find(const char* name, char* found)
{
    found[0] = '\0';
    if (name[0] == '\0')
        return false;
    const char* path = HasPath(name) ? nullptr : g_searchPath;
    const DWORD length = SearchPathA(path, name, ".exe", kFoundBufferSize, found, nullptr);
    if (length == 0 || length >= kFoundBufferSize) {
        found[0] = '\0';
        return false;
    }
    const DWORD attributes = GetFileAttributesA(found);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        found[0] = '\0';
        return false;
    }
    return true;
}

void CopyPart(const char* from, const char* to, char* into)
{
    size_t length = static_cast<size_t>(to - from);
    if (length >= kNameBufferSize)
        length = kNameBufferSize - 1;
    std::memcpy(into, from, length);
    into[length] = '\0';
}

} // namespace

void PrepareSearch()
{
    size_t used = 0;
    g_searchPath[0] = '\0';
    g_kitFolder[0] = '\0';
    char folder[kFolderBufferSize] = {};
    const DWORD current = GetCurrentDirectoryA(kFolderBufferSize, folder);
    if (current > 0 && current < kFolderBufferSize) {
        AppendFolder(g_searchPath, &used, folder);
        std::memcpy(g_kitFolder, folder, current + 1);
    }
    const size_t systemFrom = used;
    const UINT system = GetSystemDirectoryA(folder, kFolderBufferSize);
    if (system > 0 && system < kFolderBufferSize)
        AppendFolder(g_searchPath, &used, folder);
    const UINT windows = GetWindowsDirectoryA(folder, kFolderBufferSize);
    if (windows > 0 && windows + sizeof "\\System" < kFolderBufferSize) {
        char system16[kFolderBufferSize] = {};
        wsprintfA(system16, "%s\\System", folder);
        AppendFolder(g_searchPath, &used, system16);
        AppendFolder(g_searchPath, &used, folder);
    }
    // Without the separator that ends the last of them.
    const size_t systemLength = used > systemFrom ? used - systemFrom - 1 : 0;
    std::memcpy(g_systemFolders, g_searchPath + systemFrom, systemLength);
    g_systemFolders[systemLength] = '\0';
    // Read straight into the list; a PATH that does not fit is left out of the estimate.
    const DWORD room = static_cast<DWORD>(kSearchPathBufferSize - used);
    const DWORD length = GetEnvironmentVariableA("PATH", g_searchPath + used, room);
    if (length == 0 || length >= room)
        g_searchPath[used] = '\0';
}

Outcome Estimate(const char* commandLine, char* found, char* taken, int* shorterTried, char* longer)
{
    found[0] = '\0';
    taken[0] = '\0';
    longer[0] = '\0';
    *shorterTried = 0;

    if (*commandLine == '"') {
        const char* begin = commandLine + 1;
        const char* end = begin;
        while (*end != '\0' && *end != '"')
            end = ansitext::NextChar(end);
        CopyPart(begin, end, taken);
        return Find(taken, found) ? Judge(found) : kNotFound;
    }

    // Each name that ends before a blank, the shortest first, then the whole line.
    char name[kNameBufferSize] = {};
    char other[kFoundBufferSize] = {};
    int tried = 0;
    const char* p = commandLine;
    for (;;) {
        const bool atEnd = *p == '\0';
        // A run of blanks ends one name only.
        const bool afterBlank = p > commandLine && IsBlank(p[-1]);
        if ((atEnd || IsBlank(*p)) && !afterBlank) {
            CopyPart(commandLine, p, name);
            if (name[0] != '\0') {
                if (taken[0] == '\0') {
                    if (Find(name, found)) {
                        std::memcpy(taken, name, std::strlen(name) + 1);
                        *shorterTried = tried > 0 ? 1 : 0;
                    }
                    ++tried;
                } else if (Find(name, other)) {
                    std::memcpy(longer, name, std::strlen(name) + 1);
                    break;
                }
            }
        }
        if (atEnd)
            break;
        p = ansitext::NextChar(p);
    }
    if (taken[0] == '\0') {
        // Nothing found: the first name is the one the administrator sees failing.
        const char* end = commandLine;
        while (*end != '\0' && !IsBlank(*end))
            end = ansitext::NextChar(end);
        CopyPart(commandLine, end, taken);
        return kNotFound;
    }
    return Judge(found);
}

bool HidesSystemProgram(const char* taken, const char* found, char* hidden)
{
    hidden[0] = '\0';
    if (HasPath(taken) || found[0] == '\0' || g_kitFolder[0] == '\0')
        return false;
    // The kit folder comes first: the file found is the kit folder's when it has one.
    char inKit[kFoundBufferSize] = {};
    const DWORD kit = SearchPathA(g_kitFolder, taken, ".exe", kFoundBufferSize, inKit, nullptr);
    if (kit == 0 || kit >= kFoundBufferSize || lstrcmpiA(inKit, found) != 0)
        return false;
    const DWORD length =
        SearchPathA(g_systemFolders, taken, ".exe", kFoundBufferSize, hidden, nullptr);
    const bool program = length > 0 && length < kFoundBufferSize &&
                         (GetFileAttributesA(hidden) & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                         Judge(hidden) == kFound && lstrcmpiA(hidden, found) != 0;
    if (!program)
        hidden[0] = '\0';
    return program;
}

} // namespace programsearch
