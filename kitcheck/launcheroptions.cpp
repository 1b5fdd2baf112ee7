// The launcher options and the log: which of the launcher's options the deployment's command
// line holds, what they make the launcher do unattended, and which file its "/LOG=" would
// write and whether it could. It borrows the launcher's option rule (cmdline) and the step
// log's rules for the path and for the file it may be (steplog); whether the file would open
// is kitcheck's own look, which writes and makes nothing.
#include "launcheroptions.h"

#include "cmdline.h"
#include "launchlist.h"
#include "report.h"
#include "seal.h"
#include "steplog.h"

#include "ansitext.h"

#include <windows.h>

#include <cstring>

namespace {

// The file that the launcher's "/LOG=" would name, and whether it could be opened.
struct LogFinding {
    bool opens;
    char path[steplog::kLogPathBufferSize]; // empty when no file is named
    char note[kLineBufferSize];
};

// The folder of a full path, with its last separator, into `folder` (as large as `path`).
void FolderOfPath(const char* path, char* folder)
{
    const char* end = path;
    for (const char* p = path; *p != '\0'; p = ansitext::NextChar(p))
        if (*p == '\\' || *p == '/')
            end = p + 1;
    const size_t length = static_cast<size_t>(end - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
}

// The kit's files in `folder` beside the launcher `launcherName`, which the launcher's log may
// never be (steplog::NameKitFiles), into `files`; nullptr for a folder that cannot be named,
// whose files cannot be told. The folder's ANSI name is exact: kitcheck entered it by that
// name, or found it as its own by the launcher's exact rule.
const steplog::KitFiles* NameKitFiles(const char* folder, const char* launcherName,
                                      steplog::KitFiles* files)
{
    files->named = false;
    if (folder == nullptr)
        return nullptr;
    char withSeparator[kLongPathBufferSize] = {};
    wsprintfA(withSeparator, "%s%s", folder, ansitext::SeparatorAfter(folder));
    wchar_t wideFolder[kLongPathBufferSize] = {};
    wchar_t wideName[kLongPathBufferSize] = {};
    if (MultiByteToWideChar(CP_ACP, 0, withSeparator, -1, wideFolder,
                            static_cast<int>(kLongPathBufferSize)) == 0 ||
        MultiByteToWideChar(CP_ACP, 0, launcherName, -1, wideName,
                            static_cast<int>(kLongPathBufferSize)) == 0 ||
        !steplog::NameKitFiles(wideFolder, wideName, files))
        return nullptr;
    return files;
}

// The kit file `which` of `files` as the report names it: what it is and its name, into
// `text` (kLineBufferSize bytes).
void DescribeKitFile(const steplog::KitFiles& files, steplog::KitFile which, char* text)
{
    const wchar_t* path = files.paths[which];
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    char ansiName[kLongPathBufferSize] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansiName, static_cast<int>(kLongPathBufferSize),
                        nullptr, nullptr);
    const char* what = which == steplog::kKitList         ? "launch list"
                       : which == steplog::kKitOwnProgram ? "launcher"
                                                          : "program";
    wsprintfA(text, "the kit's %s %s", what, ansiName);
}

// Whether the launcher would keep a log that the step log's rules judged `target`, the kit
// file `which` of `files` where it is one; why not into `why`.
bool KeepsLog(steplog::LogTarget target, const steplog::KitFiles* files, steplog::KitFile which,
              char* why)
{
    char kitFile[kLineBufferSize] = {};
    if (files != nullptr &&
        (target == steplog::kLogTargetOfTheKit || target == steplog::kLogTargetNamesAKitFile))
        DescribeKitFile(*files, which, kitFile);
    switch (target) {
    case steplog::kLogTargetUsable:
        return true;
    case steplog::kLogTargetNotADiskFile:
        wsprintfA(why, "not a disk file but a device or a pipe; a log must be a disk file, since "
                       "a device keeps nothing that can be read afterwards and a write to it "
                       "may wait for ever");
        return false;
    case steplog::kLogTargetOfTheKit:
        wsprintfA(why, "a file of the kit, %s, by another name: a log would change it", kitFile);
        return false;
    case steplog::kLogTargetNamesAKitFile:
        if (GetFileAttributesW(files->paths[which]) == INVALID_FILE_ATTRIBUTES)
            wsprintfA(why,
                      "the name of %s in the kit folder: it is not there, and opening the log "
                      "would make it",
                      kitFile);
        else
            wsprintfA(why,
                      "a file of the kit, %s, by its name as the system takes it (in any letter "
                      "case, without trailing dots and blanks; NAME:stream is a stream of the "
                      "file NAME): a log would change it",
                      kitFile);
        return false;
    case steplog::kLogTargetReparsePoint:
        wsprintfA(why, "a reparse point (a symbolic link, a junction or a mount point): a log "
                       "goes only into the file its path names, never through a link");
        return false;
    case steplog::kLogTargetLinked:
        wsprintfA(why, "a file with more than one name (a hard link): a log would change the "
                       "file under each of its other names");
        return false;
    case steplog::kLogTargetElsewhere:
        wsprintfA(why, "the system holds it under another path: a link on the way (a symbolic "
                       "link, a junction or a mount point) leads the log into another file");
        return false;
    case steplog::kLogTargetPathUnknown:
        wsprintfA(why, "the path that the system holds for it cannot be read, so it cannot be "
                       "told from a file that a link leads to");
        return false;
    default:
        wsprintfA(why, "its identity cannot be read, so it cannot be told from the kit's files");
        return false;
    }
}

// Whether the launcher could open the log at `path` for appending and would keep it, asked
// without writing or making anything, by the launcher's own rules with the kit's files in
// `folder` beside the launcher `launcherName`: a path that names a kit file is refused before
// anything is opened (steplog::JudgeLogPath); an existing file (or a device) is opened for
// appending, judged by its identity (steplog::JudgeLogTarget) and as the very file that the
// path names (steplog::JudgeLogFile), and closed again; for a missing one its folder must
// exist where the path says (steplog::JudgeLogFolder). Why not into `why` (kLineBufferSize
// bytes).
bool LogOpens(const char* path, const char* folder, const char* launcherName, char* why)
{
    steplog::KitFiles storage = {};
    const steplog::KitFiles* files = NameKitFiles(folder, launcherName, &storage);
    steplog::KitFile which = steplog::kKitList;
    const steplog::LogTarget named = steplog::JudgeLogPath(path, files, &which);
    // Where the folders cannot be compared, a missing folder tells more; the launcher refuses
    // either way.
    if (named != steplog::kLogTargetUsable && named != steplog::kLogTargetUnknown)
        return KeepsLog(named, files, which, why);
    const DWORD attributes = GetFileAttributesA(path);
    const DWORD lookError = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        wsprintfA(why, "a folder has that name");
        return false;
    }
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, steplog::kLogOpenFlags, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        steplog::LogTarget target = named == steplog::kLogTargetUsable
                                        ? steplog::JudgeLogTarget(file, files, &which)
                                        : named;
        if (target == steplog::kLogTargetUsable)
            target = steplog::JudgeLogFile(file, path);
        CloseHandle(file);
        return KeepsLog(target, files, which, why);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        wsprintfA(why, "cannot be opened for appending from here (error 0x%lx)", GetLastError());
        return false;
    }
    if (lookError != ERROR_FILE_NOT_FOUND && lookError != ERROR_PATH_NOT_FOUND) {
        wsprintfA(why, "cannot be looked at from here (error 0x%lx)", lookError);
        return false;
    }
    char logFolder[steplog::kLogPathBufferSize] = {};
    FolderOfPath(path, logFolder);
    const DWORD folderAttributes = GetFileAttributesA(logFolder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        wsprintfA(why, "its folder does not exist, and no folder is made");
        return false;
    }
    if (named != steplog::kLogTargetUsable)
        return KeepsLog(named, files, which, why);
    return KeepsLog(steplog::JudgeLogFolder(path), files, which, why);
}

// The kit folder `folder` with its last separator into `own`, as the launcher resolves a
// relative log path in it; nullptr for a folder that cannot be used.
const char* LogFolderOf(const char* folder, char* own)
{
    if (folder == nullptr)
        return nullptr;
    wsprintfA(own, "%s%s", folder, ansitext::SeparatorAfter(folder));
    return own;
}

// The log that "/LOG=" in `tail` names, resolved as the launcher resolves it: a relative
// path in the launcher's own folder, which is the kit folder `folder` (nullptr: one that
// cannot be used), and never a file of the kit in `kitFolder` (nullptr: none named) beside
// the launcher `launcherName`. `tail` lies in kitcheck's own command line, which holds the
// launcher options as the deployment will hand them to the launcher.
void FindLog(const char* tail, const char* folder, const char* kitFolder, const char* launcherName,
             LogFinding* log)
{
    char own[kPathBufferSize + 1] = {};
    const steplog::LogRequest request =
        steplog::FindLogPathIn(tail, LogFolderOf(folder, own), log->path);
    char why[kLineBufferSize] = {};
    switch (request) {
    case steplog::kLogPath:
        if (!steplog::LogPathIsExact(GetCommandLineA(), tail, GetCommandLineW()))
            wsprintfA(why, "the ANSI code page writes the path only approximately, so it names "
                           "another file or folder than the one given, which anyone may have "
                           "made");
        else
            log->opens = LogOpens(log->path, kitFolder, launcherName, why);
        break;
    case steplog::kLogPathEmpty:
        wsprintfA(why, "no file is named");
        break;
    case steplog::kLogRepeated:
        wsprintfA(why, "given more than once, so which file is meant is not known");
        break;
    case steplog::kLogPathTooLong:
        wsprintfA(why, "the path is longer than %u characters", steplog::kLogPathCapacity);
        break;
    default:
        wsprintfA(why, "a relative path names a file in the kit folder, which cannot be used");
        break;
    }
    if (log->opens) {
        const bool exists = GetFileAttributesA(log->path) != INVALID_FILE_ATTRIBUTES;
        wsprintfA(log->note, "%s",
                  exists ? "exists: the launcher appends to it"
                         : "does not exist yet: the launcher makes it");
    } else {
        wsprintfA(log->note,
                  "%s: the launcher writes no log, and under %s that makes its exit code %lu "
                  "unless one that comes first applies",
                  why, steplog::kExitCodeOption, launchlist::kExitLogFailed);
    }
}

// Every option of the launcher, each found anywhere in its tail by cmdline's rule.
const char* const kLauncherOptions[] = {
    launchlist::kExitOnFailOption, launchlist::kDebugOption, launchlist::kSilentOption,
    steplog::kLogOption,           steplog::kExitCodeOption, seal::kVerifyOption,
};

// Where the launcher first finds one of its options in its tail from `from` on, or nullptr.
const char* FirstLauncherOption(const char* from)
{
    const char* first = nullptr;
    for (const char* option : kLauncherOptions) {
        const char* found = cmdline::FindOption(from, option);
        if (found != nullptr && (first == nullptr || found < first))
            first = found;
    }
    return first;
}

// The first character from `p` on that begins a word: no blank or control character.
const char* SkipToWord(const char* p)
{
    while (*p != '\0' && steplog::UnquotedPathEnd(p) == p)
        p = ansitext::NextChar(p);
    return p;
}

// The text from `begin` up to `end` into `text` (`size` bytes), without its double quotes
// when `dropQuotes`. False when it does not fit: `text` then holds what fits of it, whole
// characters only, and "...".
bool CopySpan(const char* begin, const char* end, bool dropQuotes, char* text, size_t size)
{
    constexpr char kCutMark[] = "...";
    size_t whole = 0;
    for (const char* p = begin; p < end; p = ansitext::NextChar(p))
        if (!dropQuotes || *p != '"')
            whole += static_cast<size_t>(ansitext::NextChar(p) - p);
    const bool fits = whole < size;
    const size_t room = fits ? size - 1 : size - sizeof kCutMark;
    size_t used = 0;
    for (const char* p = begin; p < end; p = ansitext::NextChar(p)) {
        if (dropQuotes && *p == '"')
            continue;
        const size_t length = static_cast<size_t>(ansitext::NextChar(p) - p);
        if (used + length > room)
            break;
        std::memcpy(text + used, p, length);
        used += length;
    }
    text[used] = '\0';
    if (!fits)
        std::memcpy(text + used, kCutMark, sizeof kCutMark);
    return fits;
}

// A log path with a blank that is not quoted after the equals sign ends at the blank: for
// "/LOG=C:\my logs\x.log", and for the whole option in quotes, the launcher writes C:\my and
// ignores the rest, which holds no option, so the run looks logged while its log is elsewhere.
// Warns of the words after PATH of "/LOG=" in `tail` up to the first that holds an option:
// names `path`, the file that the launcher takes (`opens`: and can write), the ignored rest,
// and the form of the option that writes the path meant, PATH with the rest, checked by the
// launcher's own rule with the kit folder `folder` (nullptr: one that cannot be used).
void WarnOfIgnoredRest(const char* tail, const char* folder, const char* path, bool opens)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!steplog::FindLogPathSpan(tail, &begin, &end))
        return;
    const char* option = cmdline::FindOption(tail, steplog::kLogOption);
    const bool quoted = begin != option + (sizeof steplog::kLogOption - 1);
    const char* valueEnd = quoted && *end == '"' ? ansitext::NextChar(end) : end;
    const char* restBegin = SkipToWord(valueEnd);
    const char* restEnd = restBegin;
    // As for the launcher, an option inside a longer word counts: that word ends the rest.
    const char* nextOption = FirstLauncherOption(restBegin);
    for (const char* word = restBegin; *word != '\0'; word = SkipToWord(restEnd)) {
        const char* wordEnd = steplog::UnquotedPathEnd(word);
        if (nextOption != nullptr && nextOption < wordEnd)
            break;
        restEnd = wordEnd;
    }
    if (restEnd == restBegin)
        return;

    // The path meant: PATH and the rest without their quotes; for an option that stands in
    // quotes as a whole, up to the quote that closes it.
    const char* before = nullptr;
    for (const char* p = tail; p < option; p = ansitext::NextChar(p))
        before = p;
    const char* meantEnd = restEnd;
    if (!quoted && before != nullptr && *before == '"')
        for (const char* p = begin; p < restEnd; p = ansitext::NextChar(p))
            if (*p == '"') {
                meantEnd = p;
                break;
            }
    char meant[steplog::kLogPathBufferSize] = {};
    char form[kLongPathBufferSize] = {};
    char meantFile[steplog::kLogPathBufferSize] = {};
    bool formWorks = CopySpan(begin, meantEnd, true, meant, sizeof meant);
    if (formWorks) {
        char own[kPathBufferSize + 1] = {};
        wsprintfA(form, "%s\"%s\"", steplog::kLogOption, meant);
        formWorks =
            steplog::FindLogPathIn(form, LogFolderOf(folder, own), meantFile) == steplog::kLogPath;
    }

    char given[kLongPathBufferSize] = {};
    CopySpan(option, valueEnd, false, given, sizeof given);
    char rest[kLongPathBufferSize] = {};
    CopySpan(restBegin, restEnd, false, rest, sizeof rest);
    char advice[kLineBufferSize] = {};
    if (formWorks)
        wsprintfA(advice, "if the log is meant to be %s, write %s", meantFile, form);
    else
        wsprintfA(advice,
                  "with the rest the path is longer than the %u characters that a log "
                  "path may have: give a shorter one",
                  steplog::kLogPathCapacity);
    report::AddWarning(given,
                       opens ? ": the launcher writes its log into "
                             : ": the launcher takes its log to be ",
                       path, opens ? "" : ", which it cannot write", "; the rest, \"", rest,
                       quoted ? "\", holds no launcher option and the launcher ignores it, since a "
                                "quoted path ends at its closing quote; "
                              : "\", holds no launcher option and the launcher ignores it, since a "
                                "path ends at its first blank unless it is quoted after the "
                                "equals sign; ",
                       advice);
}

} // namespace

LauncherOptions ReadLauncherOptions(const char* tail)
{
    LauncherOptions options = {};
    options.exitOnFailure = cmdline::HasOption(tail, launchlist::kExitOnFailOption);
    options.debug = cmdline::HasOption(tail, launchlist::kDebugOption);
    options.silent = cmdline::HasOption(tail, launchlist::kSilentOption);
    options.log = cmdline::HasOption(tail, steplog::kLogOption);
    options.exitCode = cmdline::HasOption(tail, steplog::kExitCodeOption);
    return options;
}

void PutLauncherOptions(const LauncherOptions& options)
{
    constexpr int kOptionCount = 5;
    const char* words[kOptionCount] = {};
    int count = 0;
    if (options.exitOnFailure)
        words[count++] = launchlist::kExitOnFailOption;
    if (options.debug)
        words[count++] = launchlist::kDebugOption;
    if (options.silent)
        words[count++] = launchlist::kSilentOption;
    if (options.log)
        words[count++] = steplog::kLogOption;
    if (options.exitCode)
        words[count++] = steplog::kExitCodeOption;
    report::PutWords("Launcher options", "launcherOptions", words, count, "none");
    // Under /SILENT the launcher shows no box, so none waits; its notices go to the log.
    if (options.debug && !options.silent)
        report::AddWarning(launchlist::kDebugOption,
                           ": every step waits for OK in a message box; under a deployment "
                           "agent without a user desktop the launcher waits for ever");
    // Under /SILENT a refused release shows no box, and without /EXITCODE the launcher ends
    // with 0 on every path: nothing tells the deployment of the refusal.
    if (options.silent && !options.exitCode)
        report::AddWarning(launchlist::kSilentOption, " without ", steplog::kExitCodeOption,
                           ": a refused release shows no box and the launcher answers 0, so the "
                           "refusal reaches no one; give ",
                           steplog::kExitCodeOption, " as well");
}

void ReportLog(const LauncherOptions& options, const char* tail, const char* folder,
               const char* kitFolder, const char* launcherName, launchlist::RunOutcome* run)
{
    if (!options.log) {
        report::PutField(nullptr, "log", nullptr);
        return;
    }
    LogFinding log = {};
    FindLog(tail, folder, kitFolder, launcherName, &log);
    const char* path = log.path[0] != '\0' ? log.path : nullptr;
    report::PutField("Log file", nullptr, path != nullptr ? path : "none");
    report::PutField("", nullptr, log.note);
    report::BeginGroup("log");
    report::PutField(nullptr, "path", path);
    report::PutFlag("opens", log.opens);
    report::PutField(nullptr, "note", log.note);
    report::EndGroup();
    if (!log.opens) {
        run->logFailed = true;
        report::AddWarning(steplog::kLogOption, log.path, ": ", log.note);
    }
    if (path != nullptr)
        WarnOfIgnoredRest(tail, folder, path, log.opens);
}
