// Each line goes out with one WriteFile before the next step begins, and nothing is flushed:
// the system keeps what was written even when the process is killed, and a flush for every
// line would cost each command of the list a disk round trip.
#include "steplog.h"

#include "ansitext.h"
#include "cmdline.h"
#include "ownfolder.h"

#include <cstdarg>
#include <cstring>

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

} // namespace

LogRequest FindLogPath(const char* tail, char* path)
{
    path[0] = '\0';
    // The own folder is looked up only when a log is asked for at all.
    if (!cmdline::HasOption(tail, kLogOption))
        return kNoLog;
    char folder[ownfolder::kOwnPathBufferSize] = {};
    const bool usable = ownfolder::FindOwnFolder(folder) == ownfolder::kOwnFolderOk;
    return FindLogPathIn(tail, usable ? folder : nullptr, path);
}

LogRequest FindLogPathIn(const char* tail, const char* folder, char* path)
{
    path[0] = '\0';
    const char* option = cmdline::FindOption(tail, kLogOption);
    if (option == nullptr)
        return kNoLog;
    if (cmdline::FindOption(ansitext::NextChar(option), kLogOption) != nullptr)
        return kLogRepeated;

    const char* begin = option + std::strlen(kLogOption);
    const char* end = begin;
    if (*begin == '"') {
        begin = end = begin + 1;
        while (*end != '\0' && *end != '"')
            end = ansitext::NextChar(end);
    } else {
        while (*end != '\0' && !IsBlankOrControl(*end))
            end = ansitext::NextChar(end);
    }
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

void OpenLog(const char* tail, Log* log)
{
    log->file = INVALID_HANDLE_VALUE;
    log->request = FindLogPath(tail, log->path);
    log->asked = log->request != kNoLog;
    log->failed = false;
    if (!log->asked)
        return;
    if (log->request == kLogPath)
        log->file = CreateFileA(log->path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
