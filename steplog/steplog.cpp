// Each line goes out with one WriteFile before the next step begins, and nothing is flushed:
// the system keeps what was written even when the process is killed, and a flush for every
// line would cost each command of the list a disk round trip.
#include "steplog.h"

#include "ansitext.h"
#include "cmdline.h"
#include "launchlist.h"
#include "ownfolder.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

namespace steplog {

namespace {

// wvsprintfA writes at most 1,023 characters and the terminator.
constexpr int kTextBufferSize = 1024;
// "YYYY-MM-DD HH:MM:SS.mmm ", the key (at most 63 bytes are shown), a blank, the text and the
// line end.
constexpr int kLineBufferSize = kTextBufferSize + 96;

bool IsBlankOrControl(char c)
{
    const unsigned char code = static_cast<unsigned char>(c);
    return code <= 32;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsFullyQualified(const char* path)
{
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && IsSeparator(path[2]);
    const bool unc = IsSeparator(path[0]) && IsSeparator(path[1]);
    return drive || unc;
}

// The PATH of "/LOG=PATH" at `option`: its first byte into `begin`, and into `end` the byte
// that ends it: the terminator, the closing quote, or a blank or control character.
void FindPathSpan(const char* option, const char** begin, const char** end)
{
    const char* first = option + std::strlen(kLogOption);
    const char* after = first;
    if (*first == '"') {
        first = after = first + 1;
        while (*after != '\0' && *after != '"')
            after = ansitext::NextChar(after);
    } else {
        while (*after != '\0' && !IsBlankOrControl(*after))
            after = ansitext::NextChar(after);
    }
    *begin = first;
    *end = after;
}

// The kit's files beside this program (NameKitFiles), by the own path that the system holds,
// which names them even where the ANSI names name a twin's.
bool FindOwnKitFiles(KitFiles* files)
{
    files->named = false;
    wchar_t program[ownfolder::kOwnPathBufferSize] = {};
    size_t folderLength = 0;
    if (!ownfolder::FindOwnPathW(program, &folderLength))
        return false;
    wchar_t folder[ownfolder::kOwnPathBufferSize] = {};
    std::memcpy(folder, program, folderLength * sizeof(wchar_t));
    return NameKitFiles(folder, program + folderLength, files);
}

// The name part of the full path `path`: after its last separator.
const wchar_t* NameIn(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    return name;
}

// The identity of the file or folder at `path` into `identity`; false when it cannot be
// opened. No access is asked for, so a running program's own file opens as well; a folder
// opens only with backup semantics.
bool IdentityOf(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* identity)
{
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool read = GetFileInformationByHandle(file, identity) != 0;
    CloseHandle(file);
    return read;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the file of `identity` is one of the kit's files `files` (nullptr: none); which
// into `which` (nullptr: not asked).
bool IsKitFile(const BY_HANDLE_FILE_INFORMATION& identity, const KitFiles* files, KitFile* which)
{
    if (files == nullptr || !files->named)
        return false;
    for (int i = 0; i < kKitFileCount; ++i) {
        BY_HANDLE_FILE_INFORMATION other = {};
        if (IdentityOf(files->paths[i], &other) && SameFile(identity, other)) {
            if (which != nullptr)
                *which = static_cast<KitFile>(i);
            return true;
        }
    }
    return false;
}

// One of the kit's shipped file names, in UTF-16.
constexpr int kShippedNameBufferSize = 32;

// A full path as GetFullPathNameW makes it of a log path: the 260 characters of the path, and
// room for what the system adds.
constexpr unsigned kFullPathBufferSize = 2 * kLogPathBufferSize;

// The name at `name` as the system takes it when it makes the file, into `bare`
// (kFullPathBufferSize characters): without a stream's name after a colon, and without the
// trailing dots and blanks that the system drops.
void BareName(const wchar_t* name, wchar_t* bare)
{
    size_t length = 0;
    while (name[length] != L'\0' && name[length] != L':')
        ++length;
    while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
        --length;
    std::memcpy(bare, name, length * sizeof(wchar_t));
    bare[length] = L'\0';
}

// The folder of the full path `path`, with its last separator, into `folder` (as large as
// `path`); `name` points at the name in `path`.
void FolderBefore(const wchar_t* path, const wchar_t* name, wchar_t* folder)
{
    const size_t length = static_cast<size_t>(name - path);
    std::memcpy(folder, path, length * sizeof(wchar_t));
    folder[length] = L'\0';
}

// The file that the tail of `commandLine` asks for, by FindLogPathIn with the own folder, and
// only when it is written exactly.
LogRequest FindLogPath(const char* commandLine, const wchar_t* wideCommandLine, char* path)
{
    path[0] = '\0';
    const char* tail = cmdline::CommandLineTail(commandLine);
    // The own folder is looked up only when a log is asked for at all.
    if (!cmdline::HasOption(tail, kLogOption))
        return kNoLog;
    char folder[ownfolder::kOwnPathBufferSize] = {};
    const bool usable = ownfolder::FindOwnFolder(folder) == ownfolder::kOwnFolderOk;
    const LogRequest request = FindLogPathIn(tail, usable ? folder : nullptr, path);
    if (request == kLogPath && !LogPathIsExact(commandLine, tail, wideCommandLine))
        return kLogPathApproximated;
    return request;
}

} // namespace

LogRequest FindLogPathIn(const char* tail, const char* folder, char* path)
{
    path[0] = '\0';
    const char* option = cmdline::FindOption(tail, kLogOption);
    if (option == nullptr)
        return kNoLog;
    if (cmdline::FindOption(ansitext::NextChar(option), kLogOption) != nullptr)
        return kLogRepeated;

    const char* begin = nullptr;
    const char* end = nullptr;
    FindPathSpan(option, &begin, &end);
    const size_t length = static_cast<size_t>(end - begin);
    if (length == 0)
        return kLogPathEmpty;

    const bool qualified = IsFullyQualified(begin);
    if (!qualified && folder == nullptr)
        return kLogFolderUnusable;
    const char* prefix = qualified ? "" : folder;
    const size_t folderLength = std::strlen(prefix);
    if (folderLength + length > kLogPathCapacity)
        return kLogPathTooLong;
    std::memcpy(path, prefix, folderLength);
    std::memcpy(path + folderLength, begin, length);
    path[folderLength + length] = '\0';
    return kLogPath;
}

bool LogPathIsExact(const char* commandLine, const char* tail, const wchar_t* wideCommandLine)
{
    const char* option = cmdline::FindOption(tail, kLogOption);
    if (option == nullptr)
        return true;
    const char* begin = nullptr;
    const char* end = nullptr;
    FindPathSpan(option, &begin, &end);
    // The character that ends PATH counts too: a blank or a quote that the code page made of
    // another character would end PATH early.
    const char* spanEnd = *end == '\0' ? end : end + 1;
    return ansitext::SpanConvertsBack(commandLine, option, spanEnd, wideCommandLine);
}

bool NameKitFiles(const wchar_t* folder, const wchar_t* ownName, KitFiles* files)
{
    files->named = false;
    const size_t folderLength = std::wcslen(folder);
    // Every kit file but the own one has its shipped name.
    constexpr int kShippedCount = kKitFileCount - 1;
    wchar_t shipped[kKitFileCount][kShippedNameBufferSize] = {};
    const char* const names[kShippedCount] = {launchlist::kListFileName, kLauncherProgramName,
                                              kSwitchProgramName, kCheckerProgramName};
    const int slots[kShippedCount] = {kKitList, kKitLauncher, kKitSwitch, kKitChecker};
    for (int i = 0; i < kShippedCount; ++i)
        if (MultiByteToWideChar(CP_ACP, 0, names[i], -1, shipped[slots[i]],
                                static_cast<int>(kShippedNameBufferSize)) == 0)
            return false;
    for (int i = 0; i < kKitFileCount; ++i) {
        const wchar_t* name = i == kKitOwnProgram ? ownName : shipped[i];
        const size_t nameLength = std::wcslen(name);
        if (folderLength + nameLength >= kKitFileBufferSize)
            return false;
        std::memcpy(files->paths[i], folder, folderLength * sizeof(wchar_t));
        std::memcpy(files->paths[i] + folderLength, name, (nameLength + 1) * sizeof(wchar_t));
    }
    files->named = true;
    return true;
}

LogTarget JudgeLogTarget(HANDLE file, const KitFiles* files, KitFile* which)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return kLogTargetNotADiskFile;
    BY_HANDLE_FILE_INFORMATION log = {};
    if (GetFileInformationByHandle(file, &log) == 0)
        return kLogTargetUnknown;
    return IsKitFile(log, files, which) ? kLogTargetOfTheKit : kLogTargetUsable;
}

LogTarget JudgeLogPath(const char* path, const KitFiles* files, KitFile* which)
{
    if (files == nullptr || !files->named)
        return kLogTargetUsable;
    wchar_t wide[kFullPathBufferSize] = {};
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, static_cast<int>(kFullPathBufferSize)) == 0)
        return kLogTargetUnknown;
    wchar_t full[kFullPathBufferSize] = {};
    const DWORD length = GetFullPathNameW(wide, kFullPathBufferSize, full, nullptr);
    if (length == 0 || length >= kFullPathBufferSize)
        return kLogTargetUnknown;
    const wchar_t* name = NameIn(full);
    wchar_t bare[kFullPathBufferSize] = {};
    BareName(name, bare);
    if (bare[0] == L'\0')
        return kLogTargetUsable;
    wchar_t logFolder[kFullPathBufferSize] = {};
    FolderBefore(full, name, logFolder);

    for (int i = 0; i < kKitFileCount; ++i) {
        const wchar_t* kitName = NameIn(files->paths[i]);
        if (lstrcmpiW(bare, kitName) != 0)
            continue;
        wchar_t kitFolder[kFullPathBufferSize] = {};
        FolderBefore(files->paths[i], kitName, kitFolder);
        BY_HANDLE_FILE_INFORMATION logIdentity = {};
        BY_HANDLE_FILE_INFORMATION kitIdentity = {};
        if (!IdentityOf(logFolder, &logIdentity) || !IdentityOf(kitFolder, &kitIdentity))
            return kLogTargetUnknown;
        if (!SameFile(logIdentity, kitIdentity))
            break;
        if (which != nullptr)
            *which = static_cast<KitFile>(i);
        return kLogTargetNamesAKitFile;
    }
    // A stream of a kit file named otherwise (its short name, a link): the open would change
    // the file before its identity could be judged.
    if (std::wcschr(name, L':') == nullptr)
        return kLogTargetUsable;
    wchar_t base[kFullPathBufferSize] = {};
    FolderBefore(full, name, base);
    std::memcpy(base + (name - full), bare, (std::wcslen(bare) + 1) * sizeof(wchar_t));
    BY_HANDLE_FILE_INFORMATION baseIdentity = {};
    if (IdentityOf(base, &baseIdentity) && IsKitFile(baseIdentity, files, which))
        return kLogTargetNamesAKitFile;
    return kLogTargetUsable;
}

void OpenLog(const char* commandLine, const wchar_t* wideCommandLine, Log* log)
{
    log->file = INVALID_HANDLE_VALUE;
    log->request = FindLogPath(commandLine, wideCommandLine, log->path);
    log->asked = log->request != kNoLog;
    log->failed = false;
    if (!log->asked)
        return;
    KitFiles files = {};
    // Judged before anything is opened, so that nothing is made where no log may go.
    if (log->request == kLogPath && FindOwnKitFiles(&files) &&
        JudgeLogPath(log->path, &files, nullptr) == kLogTargetUsable) {
        HANDLE file = CreateFileA(log->path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Judged again before the first line: the list may be read later in this very run.
        if (file != INVALID_HANDLE_VALUE) {
            if (JudgeLogTarget(file, &files, nullptr) == kLogTargetUsable)
                log->file = file;
            else
                CloseHandle(file);
        }
    }
    log->failed = log->file == INVALID_HANDLE_VALUE;
}

// Variadic on purpose: wvsprintfA takes the values as they were passed.
void Step(Log* log, const char* key, const char* format, ...) // NOLINT(cert-dcl50-cpp)
{
    if (log == nullptr || log->file == INVALID_HANDLE_VALUE)
        return;
    // The time of the step is taken before its text is made.
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char text[kTextBufferSize] = {};
    va_list values{};
    va_start(values, format);
    wvsprintfA(text, format, values);
    va_end(values);

    char line[kLineBufferSize] = {};
    const int prefix = wsprintfA(line, "%04u-%02u-%02u %02u:%02u:%02u.%03u %.63s ", now.wYear,
                                 now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                 now.wMilliseconds, key[0] != '\0' ? key : "-");
    static_assert(kLineBufferSize - kTextBufferSize > 24 + 63 + 1 + 2, "room for the prefix");
    // The text is copied, not formatted again: wsprintfA would cut a line at 1,024 bytes.
    size_t length = prefix > 0 ? static_cast<size_t>(prefix) : 0;
    for (const char* p = text; *p != '\0'; ++p)
        line[length++] = *p;
    line[length++] = '\r';
    line[length++] = '\n';
    DWORD written = 0;
    if (prefix <= 0 || !WriteFile(log->file, line, static_cast<DWORD>(length), &written, nullptr) ||
        written != static_cast<DWORD>(length)) {
        CloseHandle(log->file);
        log->file = INVALID_HANDLE_VALUE;
        log->failed = true;
    }
}

void CloseLog(Log* log)
{
    if (log->file != INVALID_HANDLE_VALUE)
        CloseHandle(log->file);
    log->file = INVALID_HANDLE_VALUE;
}

} // namespace steplog
