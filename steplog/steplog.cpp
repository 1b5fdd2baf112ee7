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
    const char* after = nullptr;
    if (*first == '"') {
        first = after = first + 1;
        while (*after != '\0' && *after != '"')
            after = ansitext::NextChar(after);
    } else {
        after = UnquotedPathEnd(first);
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

// A full path as GetFullPathNameW makes it of a log path: the characters of the path, and
// room for what the system adds.
constexpr unsigned kFullPathBufferSize = 2 * kLogPathBufferSize;

// The full path of the ANSI `path`, as GetFullPathNameW makes it, into `full`
// (kFullPathBufferSize characters); false when it cannot be made or does not fit.
bool FullPathOf(const char* path, wchar_t* full)
{
    wchar_t wide[kFullPathBufferSize] = {};
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, static_cast<int>(kFullPathBufferSize)) == 0)
        return false;
    const DWORD length = GetFullPathNameW(wide, kFullPathBufferSize, full, nullptr);
    return length != 0 && length < kFullPathBufferSize;
}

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

// A path that the system holds for an open file, or the long form of a log's path: room for
// the long names that the short names of a path of 260 characters may stand for.
constexpr unsigned kSystemPathBufferSize = 1024;

// The system's functions that tell which file an open handle is, compare names as the file
// system does, and delete an open file: Windows Vista's and later. They are looked up, so that
// the programs still start on an older Windows; there no log can be told from a file that a
// link leads to, and none is opened.
typedef DWORD(WINAPI* FinalPathNameProc)(HANDLE file, LPWSTR path, DWORD size, DWORD flags);
typedef int(WINAPI* CompareOrdinalProc)(LPCWCH a, int aLength, LPCWCH b, int bLength,
                                        BOOL ignoreCase);
typedef BOOL(WINAPI* SetFileInformationProc)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                             LPVOID information, DWORD size);

struct HeldPathFunctions {
    FinalPathNameProc finalPathName;
    CompareOrdinalProc compareOrdinal;
    SetFileInformationProc setFileInformation;
};

// GetProcAddress answers with one generic function type; void (*)() is the type that
// converts to any other function pointer type without a cast warning.
typedef void (*AnySystemFunction)();

AnySystemFunction SystemFunction(HMODULE kernel, const char* name)
{
    return reinterpret_cast<AnySystemFunction>(GetProcAddress(kernel, name));
}

// The functions from kernel32, which every process has loaded; false when one is missing.
bool FindHeldPathFunctions(HeldPathFunctions* system)
{
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr)
        return false;
    system->finalPathName =
        reinterpret_cast<FinalPathNameProc>(SystemFunction(kernel, "GetFinalPathNameByHandleW"));
    system->compareOrdinal =
        reinterpret_cast<CompareOrdinalProc>(SystemFunction(kernel, "CompareStringOrdinal"));
    system->setFileInformation = reinterpret_cast<SetFileInformationProc>(
        SystemFunction(kernel, "SetFileInformationByHandle"));
    return system->finalPathName != nullptr && system->compareOrdinal != nullptr &&
           system->setFileInformation != nullptr;
}

// `path` as a path names it, in place: without the "\\?\" that the system writes before a path
// it reports, "\\?\UNC\" written as the "\\" of a share, and without trailing separators (the
// system reports a folder without one, and a drive's root with one).
void AsPlainPath(wchar_t* path)
{
    static const wchar_t kShare[] = L"\\\\?\\UNC\\";
    static const wchar_t kLocal[] = L"\\\\?\\";
    const size_t shareLength = std::wcslen(kShare);
    const size_t localLength = std::wcslen(kLocal);
    size_t length = std::wcslen(path);
    if (std::wcsncmp(path, kShare, shareLength) == 0) {
        // Keeps the first two separators as the share's "\\".
        std::memmove(path + 2, path + shareLength, (length - shareLength + 1) * sizeof(wchar_t));
    } else if (std::wcsncmp(path, kLocal, localLength) == 0) {
        std::memmove(path, path + localLength, (length - localLength + 1) * sizeof(wchar_t));
    }
    length = std::wcslen(path);
    while (length > 0 && (path[length - 1] == L'\\' || path[length - 1] == L'/'))
        path[--length] = L'\0';
}

// The path that the system holds for the open `handle`, as AsPlainPath writes it, into `path`
// (kSystemPathBufferSize characters); false when it cannot be read.
bool HeldPathOf(const HeldPathFunctions& system, HANDLE handle, wchar_t* path)
{
    const DWORD length = system.finalPathName(handle, path, kSystemPathBufferSize,
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kSystemPathBufferSize)
        return false;
    AsPlainPath(path);
    return true;
}

// The length of the drive ("C:\\") or the share ("\\\\server\\share\\") at the front of the full
// path `path`; 0 for neither.
size_t RootLength(const wchar_t* path)
{
    if (path[0] != L'\0' && path[1] == L':')
        return path[2] == L'\\' ? 3 : 2;
    if (path[0] != L'\\' || path[1] != L'\\')
        return 0;
    int separators = 0;
    size_t length = 2;
    for (; path[length] != L'\0'; ++length)
        if (path[length] == L'\\' && ++separators == 2)
            return length + 1;
    return length;
}

// The path that the system would hold for the existing file or folder at the fully qualified
// `path`, into `held` (kSystemPathBufferSize characters), as AsPlainPath writes it: its long
// form, and the drive or share at its front as the system names that (a mapped drive as its
// share, a substituted drive as its folder; as written when that cannot be read). Only links
// and mount points on the way make the path that the system holds another.
bool ExpectedHeldPath(const HeldPathFunctions& system, const wchar_t* path, wchar_t* held)
{
    wchar_t full[kSystemPathBufferSize] = {};
    DWORD length = GetFullPathNameW(path, kSystemPathBufferSize, full, nullptr);
    if (length == 0 || length >= kSystemPathBufferSize)
        return false;
    // A folder on the way that may be passed but not listed gives no long form: the path is
    // then compared as written, so only a short name in it makes it differ (and refused).
    wchar_t longForm[kSystemPathBufferSize] = {};
    length = GetLongPathNameW(full, longForm, kSystemPathBufferSize);
    if (length == 0 || length >= kSystemPathBufferSize)
        std::memcpy(longForm, full, sizeof(full));
    AsPlainPath(longForm);
    const size_t rootLength = RootLength(longForm);
    if (rootLength == 0)
        return false;
    wchar_t root[kSystemPathBufferSize] = {};
    std::memcpy(root, longForm, rootLength * sizeof(wchar_t));
    if (root[rootLength - 1] != L'\\')
        root[rootLength] = L'\\';
    wchar_t rootHeld[kSystemPathBufferSize] = {};
    HANDLE rootHandle = CreateFileW(root, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool named = false;
    if (rootHandle != INVALID_HANDLE_VALUE) {
        named = HeldPathOf(system, rootHandle, rootHeld);
        CloseHandle(rootHandle);
    }
    if (!named) {
        std::memcpy(rootHeld, root, sizeof(root));
        AsPlainPath(rootHeld);
    }
    const wchar_t* rest = longForm + rootLength;
    while (*rest == L'\\')
        ++rest;
    const size_t rootHeldLength = std::wcslen(rootHeld);
    const size_t restLength = std::wcslen(rest);
    if (rootHeldLength + 1 + restLength >= kSystemPathBufferSize)
        return false;
    std::memcpy(held, rootHeld, rootHeldLength * sizeof(wchar_t));
    size_t end = rootHeldLength;
    if (restLength > 0) {
        held[end++] = L'\\';
        std::memcpy(held + end, rest, restLength * sizeof(wchar_t));
        end += restLength;
    }
    held[end] = L'\0';
    AsPlainPath(held);
    return true;
}

// Whether the open `handle`, opened by the fully qualified `path`, is held by the system under
// that very path, compared as the system compares names: ordinal, in any letter case.
LogTarget JudgeHeldPath(HANDLE handle, const wchar_t* path)
{
    HeldPathFunctions system = {};
    if (!FindHeldPathFunctions(&system))
        return kLogTargetPathUnknown;
    wchar_t held[kSystemPathBufferSize] = {};
    wchar_t expected[kSystemPathBufferSize] = {};
    if (!HeldPathOf(system, handle, held) || !ExpectedHeldPath(system, path, expected))
        return kLogTargetPathUnknown;
    return system.compareOrdinal(held, -1, expected, -1, TRUE) == CSTR_EQUAL ? kLogTargetUsable
                                                                             : kLogTargetElsewhere;
}

// Closes the refused log `file`, which this very open made at `path`, and removes it again:
// its handle may not delete, so it is opened once more by `path`, without following a reparse
// point, and deleted only while it is still that same empty file, so that no other file that
// the path names by now is ever removed.
void CloseAndRemoveMadeLog(const HeldPathFunctions& system, HANDLE file, const char* path)
{
    BY_HANDLE_FILE_INFORMATION made = {};
    const bool known =
        GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &made) != 0;
    CloseHandle(file);
    if (!known)
        return;
    HANDLE again = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, kLogOpenFlags, nullptr);
    if (again == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION now = {};
    if (GetFileInformationByHandle(again, &now) != 0 && SameFile(made, now) &&
        now.nFileSizeHigh == 0 && now.nFileSizeLow == 0) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        system.setFileInformation(again, FileDispositionInfo, &disposition, sizeof(disposition));
    }
    CloseHandle(again);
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
    // Counted as resolved: its full form, which the file functions limit, is never longer.
    if (folderLength + length > kLogPathCapacity)
        return kLogPathTooLong;
    std::memcpy(path, prefix, folderLength);
    std::memcpy(path + folderLength, begin, length);
    path[folderLength + length] = '\0';
    return kLogPath;
}

bool FindLogPathSpan(const char* tail, const char** begin, const char** end)
{
    const char* option = cmdline::FindOption(tail, kLogOption);
    if (option == nullptr)
        return false;
    FindPathSpan(option, begin, end);
    return true;
}

const char* UnquotedPathEnd(const char* text)
{
    const char* p = text;
    while (*p != '\0' && !IsBlankOrControl(*p))
        p = ansitext::NextChar(p);
    return p;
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
    wchar_t full[kFullPathBufferSize] = {};
    if (!FullPathOf(path, full))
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

LogTarget JudgeLogFile(HANDLE file, const char* path)
{
    BY_HANDLE_FILE_INFORMATION log = {};
    if (GetFileInformationByHandle(file, &log) == 0)
        return kLogTargetUnknown;
    if ((log.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return kLogTargetReparsePoint;
    if (log.nNumberOfLinks != 1)
        return kLogTargetLinked;
    wchar_t wide[kFullPathBufferSize] = {};
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, static_cast<int>(kFullPathBufferSize)) == 0)
        return kLogTargetPathUnknown;
    return JudgeHeldPath(file, wide);
}

LogTarget JudgeLogFolder(const char* path)
{
    wchar_t full[kFullPathBufferSize] = {};
    if (!FullPathOf(path, full))
        return kLogTargetPathUnknown;
    const wchar_t* name = NameIn(full);
    if (name == full || *name == L'\0')
        return kLogTargetPathUnknown;
    wchar_t folder[kFullPathBufferSize] = {};
    FolderBefore(full, name, folder);
    // Links on the way are followed here: the path that the system then holds shows them.
    HANDLE handle = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return kLogTargetPathUnknown;
    const LogTarget target = JudgeHeldPath(handle, folder);
    CloseHandle(handle);
    return target;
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
    HeldPathFunctions system = {};
    // Judged before anything is opened, so that nothing is made where no log may go, nor where
    // the system cannot tell which file was opened.
    if (log->request == kLogPath && FindOwnKitFiles(&files) &&
        JudgeLogPath(log->path, &files, nullptr) == kLogTargetUsable &&
        FindHeldPathFunctions(&system)) {
        HANDLE file = CreateFileA(log->path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, kLogOpenFlags, nullptr);
        const bool made = file != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
        // Judged again before the first line: the list may be read later in this very run.
        if (file != INVALID_HANDLE_VALUE) {
            if (JudgeLogTarget(file, &files, nullptr) == kLogTargetUsable &&
                JudgeLogFile(file, log->path) == kLogTargetUsable)
                log->file = file;
            else if (made)
                CloseAndRemoveMadeLog(system, file, log->path);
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
