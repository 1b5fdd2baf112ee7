// kitcheck: tells an administrator, before anything runs, what the hotfix kit in a folder would
// do on this machine. It judges the installed product with the programs' own release check and
// walks the launch list with the launcher's own reading, one entry at a time, and reports what
// each entry would come to. It runs, loads and writes nothing; its exit code sums the report up
// for a deployment tool.
//   kitcheck [KIT-FOLDER] [-- LAUNCHER-OPTIONS]
#include "cmdline.h"
#include "launchlist.h"
#include "nearnames.h"
#include "ownfolder.h"
#include "probe.h"
#include "product.h"
#include "programsearch.h"
#include "releaserules.h"
#include "report.h"

#include "ansitext.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <cwchar>

namespace {

constexpr int kExitReady = 0;
constexpr int kExitRefusedRelease = 1;
constexpr int kExitAttention = 2;

// A folder or file path of the kit: 260 characters and the terminator, as the launcher's own.
constexpr DWORD kPathBufferSize = ownfolder::kOwnPathBufferSize;
constexpr DWORD kLongPathBufferSize = 1024;
// One formatted line of the report; wsprintfA writes at most 1,024 bytes.
constexpr int kLineBufferSize = 1024;
constexpr int kShortTextBufferSize = 64;
// The entry numbers whose keys the launcher read, to tell a repeated key from the first.
constexpr int kTrackedEntries = 4096;

// What the command line asked for.
struct Request {
    char folder[kPathBufferSize];
    // Whether the command line up to the end of `folder` is what the system holds: the ANSI
    // command line writes a character that the code page lacks as a similar one.
    bool folderExact;
    const char* launcherTail;
    int usage;
    int wrong;
};

// What the walk over the launch list came to, for the exit code.
struct ListOutcome {
    int readable;
    int endedBeforeFirst;
    int refused;
    int lastRead;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char* SkipBlanks(const char* p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

// "--" standing alone: what follows is the launcher's tail.
bool IsSeparator(const char* p)
{
    return p[0] == '-' && p[1] == '-' && (p[2] == '\0' || IsBlank(p[2]));
}

// Whether the first `length` bytes of the ANSI command line convert back to the start of the
// command line as the system holds it.
bool CommandLineIsExactUpTo(const char* commandLine, size_t length)
{
    const wchar_t* wide = GetCommandLineW();
    const int count =
        MultiByteToWideChar(CP_ACP, 0, commandLine, static_cast<int>(length), nullptr, 0);
    return count >= 0 && static_cast<size_t>(count) <= std::wcslen(wide) &&
           ansitext::ConvertsBackTo(commandLine, length, wide, static_cast<size_t>(count));
}

void ParseRequest(const char* commandLine, const char* tail, Request* request)
{
    request->folder[0] = '\0';
    request->folderExact = true;
    request->launcherTail = "";
    request->usage = 0;
    request->wrong = 0;

    const char* p = SkipBlanks(tail);
    if (std::strcmp(p, "/?") == 0 || std::strcmp(p, "-?") == 0 || std::strcmp(p, "/help") == 0) {
        request->usage = 1;
        return;
    }
    if (*p != '\0' && !IsSeparator(p)) {
        const bool quoted = *p == '"';
        const char* begin = quoted ? p + 1 : p;
        const char* end = begin;
        while (*end != '\0' && (quoted ? *end != '"' : !IsBlank(*end)))
            end = ansitext::NextChar(end);
        const size_t length = static_cast<size_t>(end - begin);
        if (length == 0 || length >= kPathBufferSize) {
            request->wrong = 1;
            return;
        }
        std::memcpy(request->folder, begin, length);
        request->folder[length] = '\0';
        request->folderExact =
            CommandLineIsExactUpTo(commandLine, static_cast<size_t>(end - commandLine));
        p = SkipBlanks(quoted && *end == '"' ? end + 1 : end);
    }
    if (IsSeparator(p))
        request->launcherTail = SkipBlanks(p + 2);
    else if (*p != '\0')
        request->wrong = 1;
}

void PutUsage()
{
    report::PutLine("kitcheck [KIT-FOLDER] [-- LAUNCHER-OPTIONS]");
    report::PutLine(
        "  Reports what Ferrwind.exe in KIT-FOLDER (the folder of kitcheck.exe when none");
    report::PutLine(
        "  is given), started with LAUNCHER-OPTIONS, would do on this machine. Nothing is");
    report::PutLine("  run, loaded or written.");
    report::PutLine("  Exit code: 0 ready; 1 the launcher refuses this release; 2 no launch list,");
    report::PutLine("  no first entry, an entry refused or a warning.");
}

// ----- The product -----

const char* ViewText()
{
#ifdef _WIN64
    return "64-bit (the view of this x86_64 build)";
#else
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64)
        return "32-bit, WOW6432Node (the view of this i686 build)";
    return "32-bit (the only view of 32-bit Windows)";
#endif
}

// Whether the view that this build does not read holds the product's "Location". Its own
// reading: the programs never look at the other view.
bool OtherViewHasProduct(const char** otherView)
{
#ifdef _WIN64
    const REGSAM other = KEY_WOW64_32KEY;
    *otherView = "32-bit";
#else
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
        return false;
    const REGSAM other = KEY_WOW64_64KEY;
    *otherView = "64-bit";
#endif
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | other, &key) != ERROR_SUCCESS)
        return false;
    const LONG status = RegQueryValueExA(key, kLocationValue, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Why "Location" could not be used, into `line` (kLineBufferSize bytes).
void ExplainLocation(LocationRead read, const char* location, DWORD size, char* line)
{
    switch (read) {
    case kNoProductKey:
        wsprintfA(line, "not read: no product key in this view");
        break;
    case kNoLocationValue:
        wsprintfA(line, "not read: the product key has no value %s", kLocationValue);
        break;
    case kLocationTooLong:
        wsprintfA(line, "not read: %lu bytes, more than %lu", size, kLocationCapacity);
        break;
    case kLocationApproximated:
        wsprintfA(line,
                  "not used: the ANSI code page writes the value only approximately, as \"%s\", "
                  "which names another folder; the programs take the product as not found",
                  location);
        break;
    default:
        wsprintfA(line, "not read: the value cannot be read");
        break;
    }
}

// A note on how "Location" is stored, or the empty text.
const char* LocationTypeNote(DWORD type)
{
    if (type == REG_SZ)
        return "";
    if (type == REG_EXPAND_SZ)
        return "stored as REG_EXPAND_SZ: used as written, nothing is expanded";
    return "not stored as text: its bytes are taken up to the first zero";
}

void FormatVersion(DWORD high, DWORD low, char* text)
{
    wsprintfA(text, "%u.%u.%u.%u", HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
}

// The file and product versions of the file at `path`, read as the release check reads them;
// false when it has no fixed version information. For the report only: the verdicts are the
// release check's own.
bool ReadVersions(const char* path, char* fileVersion, char* productVersion)
{
    VS_FIXEDFILEINFO info = {};
    if (!ReadFixedVersion(path, &info))
        return false;
    FormatVersion(info.dwFileVersionMS, info.dwFileVersionLS, fileVersion);
    FormatVersion(info.dwProductVersionMS, info.dwProductVersionLS, productVersion);
    return true;
}

void DescribeRule(VersionRule rule, char* text)
{
    if (rule.compareMinor)
        wsprintfA(text, "%u.%u", rule.major, rule.minor);
    else
        wsprintfA(text, "%u.x", rule.major);
}

void PutVerdict(const char* program, VersionRule rule, bool passes)
{
    char wanted[kShortTextBufferSize] = {};
    DescribeRule(rule, wanted);
    char line[kLineBufferSize] = {};
    wsprintfA(line, "%s this release (it accepts file version %s only)",
              passes ? "accepts" : "refuses", wanted);
    report::PutField(program, line);
}

// The product section; answers whether the launcher accepts the release.
bool ReportProduct()
{
    report::PutLine("Product");
    char key[kLineBufferSize] = {};
    wsprintfA(key, "HKEY_LOCAL_MACHINE\\%s", kProductKey);
    report::PutField("Product key", key);
    report::PutField("Registry view", ViewText());

    char location[kLocationBufferSize] = {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LocationRead locationRead = ReadLocation(location, &type, &size);
    const bool read = locationRead == kLocationRead;
    if (read) {
        report::PutField(kLocationValue,
                         location[0] != '\0' ? location : "(empty: the root of the current drive)");
        const char* note = LocationTypeNote(type);
        if (note[0] != '\0')
            report::PutField("", note);
    } else {
        char why[kLineBufferSize] = {};
        ExplainLocation(locationRead, location, size, why);
        report::PutField(kLocationValue, why);
        const char* otherView = "";
        if (locationRead != kLocationApproximated && OtherViewHasProduct(&otherView))
            report::AddWarning("the product is registered in the ", otherView,
                               " registry view only, which this build does not read: ship the "
                               "build of the product's bitness");
    }

    char shortPath[kShortPathBufferSize] = {};
    if (read && LocateUiLibrary(shortPath) && shortPath[0] != '\0') {
        char longPath[kLongPathBufferSize] = {};
        const DWORD length = GetLongPathNameA(shortPath, longPath, kLongPathBufferSize);
        report::PutField("UI library",
                         length > 0 && length < kLongPathBufferSize ? longPath : shortPath);
        report::PutField("Short path", shortPath);
        char fileVersion[kShortTextBufferSize] = {};
        char productVersion[kShortTextBufferSize] = {};
        if (ReadVersions(shortPath, fileVersion, productVersion)) {
            report::PutField("File version", fileVersion);
            if (std::strcmp(fileVersion, productVersion) != 0) {
                char line[kLineBufferSize] = {};
                wsprintfA(line, "%s (differs: only the file version counts)", productVersion);
                report::PutField("Product version", line);
            } else {
                report::PutField("Product version", productVersion);
            }
        } else {
            report::PutField("File version", "(none: the file has no fixed version information)");
        }
    } else if (read) {
        char line[kLineBufferSize] = {};
        wsprintfA(line, "(%s not found in the %s folder)", kUiLibraryFile, kLocationValue);
        report::PutField("UI library", line);
        report::PutField("Short path", "(none)");
    }

    char judged[kShortPathBufferSize] = {};
    const bool launcher = PassesReleaseCheck(kLauncherRelease, judged);
    const bool compswitch = PassesReleaseCheck(kSwitchRelease, judged);
    PutVerdict("Ferrwind", kLauncherRelease, launcher);
    PutVerdict("compswitch", kSwitchRelease, compswitch);
    if (!launcher) {
        char line[kLineBufferSize] = {};
        wsprintfA(line, "Ferrwind would show \"%s\" and run nothing", kLauncherRefusal);
        report::PutField("", line);
    }
    report::PutLine("");
    return launcher;
}

// ----- The launch list -----

// Makes the kit folder current, as the launcher makes its own folder current; the folder into
// `folder`. Anything but kOwnFolderOk when the launcher would not get there either.
ownfolder::OwnFolder EnterKitFolder(const Request& request, char* folder)
{
    if (request.folder[0] == '\0') {
        const ownfolder::OwnFolder own = launchlist::EnterOwnFolder();
        if (own != ownfolder::kOwnFolderOk)
            return own;
    } else {
        if (!request.folderExact)
            return ownfolder::kOwnFolderApproximated;
        char full[kPathBufferSize] = {};
        const DWORD length = GetFullPathNameA(request.folder, kPathBufferSize, full, nullptr);
        if (length == 0 || length >= kPathBufferSize || !SetCurrentDirectoryA(full))
            return ownfolder::kOwnFolderNotEntered;
    }
    const DWORD length = GetCurrentDirectoryA(kPathBufferSize, folder);
    return length > 0 && length < kPathBufferSize ? ownfolder::kOwnFolderOk
                                                  : ownfolder::kOwnFolderNotEntered;
}

const char* WhyNotEntered(ownfolder::OwnFolder result, bool ownFolder)
{
    if (result == ownfolder::kOwnFolderApproximated)
        return ownFolder ? "cannot be used: its name holds a character that the ANSI code page "
                           "writes only approximately, which names another folder; the launcher "
                           "would run nothing"
                         : "cannot be used: the command line holds a character that the ANSI "
                           "code page writes only approximately, so the folder it names is not "
                           "known";
    if (result == ownfolder::kOwnPathNotWhole)
        return "cannot be used: the path of kitcheck.exe is longer than 260 characters; the "
               "launcher would run nothing from there";
    return "cannot be made the current directory: the launcher would run nothing from there";
}

// The entry number that the launcher reads under `key` ("app" and plain decimal, letters in
// any case, as the profile functions compare them), or 0 when it reads no entry there.
int EntryNumberOf(const char* key)
{
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, key, 3, "app", 3) != CSTR_EQUAL)
        return 0;
    int number = 0;
    for (const char* p = key + 3; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        const int digit = *p - '0';
        if (number > (INT_MAX - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    char canonical[launchlist::kKeyNameBufferSize] = {};
    launchlist::FormatKeyName(number, canonical);
    if (number < 1 || lstrcmpiA(canonical, key) != 0)
        return 0;
    return number;
}

bool LooksLikeEntry(const char* key)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, key, 3, "app", 3) == CSTR_EQUAL &&
           key[3] >= '0' && key[3] <= '9';
}

// The key or section names of the list file as the profile functions deliver them: each
// terminated, the list ended by an empty one.
constexpr DWORD kNamesBufferSize = 32768;
struct NameList {
    char names[kNamesBufferSize];
    DWORD length;
};

// The keys of the section that the launcher reads, into `list`.
void ReadKeyNames(NameList* list)
{
    list->length = GetPrivateProfileStringA(launchlist::kSection, nullptr, "", list->names,
                                            kNamesBufferSize, launchlist::kListFile);
}

void ReadSectionNames(NameList* list)
{
    list->length =
        GetPrivateProfileSectionNamesA(list->names, kNamesBufferSize, launchlist::kListFile);
}

// The names of `list` one at a time: the first one for nullptr, else the one after `name`;
// nullptr after the last.
const char* NextName(const NameList& list, const char* name)
{
    const DWORD at =
        name == nullptr ? 0 : static_cast<DWORD>(name - list.names + std::strlen(name) + 1);
    if (at >= list.length || list.names[at] == '\0')
        return nullptr;
    return list.names + at;
}

// Whether `list` holds `name`, letters compared without case as the profile functions do.
bool HasName(const NameList& list, const char* name)
{
    for (const char* n = NextName(list, nullptr); n != nullptr; n = NextName(list, n))
        if (lstrcmpiA(n, name) == 0)
            return true;
    return false;
}

const char* ListFileName()
{
    // ".\Ferrwind.ini" without its ".\".
    return launchlist::kListFile + 2;
}

// The names in the list file, read once for the whole report.
struct ListNames {
    bool fileExists;
    NameList sections;
    NameList keys;
};

// Why a read delivered "%@%".
const char* WhyDefault(const char* key, const ListNames& names)
{
    if (!names.fileExists)
        return "no list file: the list ends here";
    if (!HasName(names.sections, launchlist::kSection))
        return "no section [Ferrowind]: the list ends here";
    if (!HasName(names.keys, key))
        return "no such key: the list ends here";
    return "the value is %@%: the list ends here";
}

// Walks the list as the launcher would, one entry at a time.
void WalkList(int exitOnFailure, const ListNames& names, ListOutcome* outcome)
{
    int goOn = 1;
    for (int number = 1; goOn == 1; ++number) {
        char value[launchlist::kValueBufferSize] = {};
        DWORD delivered = 0;
        const launchlist::Entry entry = launchlist::ReadEntry(number, value, &delivered);
        char key[launchlist::kKeyNameBufferSize] = {};
        launchlist::FormatKeyName(number, key);
        outcome->lastRead = number;

        int ran = 0;
        if (entry == launchlist::kEndsEmpty) {
            report::PutEntry(key, "ends", "empty value: the list ends here");
        } else if (entry == launchlist::kEndsAtDefault) {
            report::PutEntry(key, "ends", WhyDefault(key, names));
        } else if (entry == launchlist::kOverlong) {
            char line[kLineBufferSize] = {};
            wsprintfA(line, "%lu%s characters, more than %u: never run", delivered,
                      delivered >= launchlist::kValueBufferSize - 1 ? " or more" : "",
                      launchlist::kCommandCapacity);
            report::PutEntry(key, "refused", line);
            ++outcome->refused;
        } else {
            char found[programsearch::kFoundBufferSize] = {};
            char taken[programsearch::kNameBufferSize] = {};
            char longer[programsearch::kNameBufferSize] = {};
            int shorterTried = 0;
            const programsearch::Outcome search =
                programsearch::Estimate(value, found, taken, &shorterTried, longer);
            ran = search == programsearch::kFound ? 1 : 0;
            report::PutEntry(key, ran ? "runs" : "fails", value);
            if (search == programsearch::kNotFound)
                report::AddWarning(key, ": the system finds no program \"", taken,
                                   "\" from the kit folder (estimate)");
            else if (search == programsearch::kNotAProgram)
                report::AddWarning(key, ": \"", found,
                                   "\" is no program that the system starts (estimate)");
            if (shorterTried)
                report::AddWarning(key,
                                   ": the program path holds a blank and is not quoted; the "
                                   "system tries the shorter names first and takes \"",
                                   taken, "\" only because none of them exists: quote it");
            if (longer[0] != '\0')
                report::AddWarning(key, ": the program path is not quoted; the system runs \"",
                                   taken, "\", not \"", longer, "\": quote it");
        }
        goOn = launchlist::GoesOn(entry, ran, exitOnFailure, number) ? 1 : 0;
        if (number == 1 && (entry == launchlist::kEndsEmpty || entry == launchlist::kEndsAtDefault))
            outcome->endedBeforeFirst = 1;
        if (goOn == 0 && (entry == launchlist::kCommand || entry == launchlist::kOverlong))
            report::PutEntry(key, "ends", "/EXITONFAIL: the list ends at this failure");
    }
}

// The keys of the section that the walk did not read, and repeated ones.
void ReportUnreadKeys(const NameList& keys, int lastRead)
{
    bool seen[kTrackedEntries + 1] = {};
    for (const char* key = NextName(keys, nullptr); key != nullptr; key = NextName(keys, key)) {
        const int number = EntryNumberOf(key);
        if (number >= 1 && number <= lastRead) {
            if (number <= kTrackedEntries && seen[number]) {
                report::PutEntry(key, "unread", "a repeated key: only the first is read");
                report::AddWarning(key, " appears more than once: the launcher reads the first");
            }
            if (number <= kTrackedEntries)
                seen[number] = true;
        } else if (number > lastRead) {
            report::PutEntry(key, "unread", "behind the end of the list");
            report::AddWarning(key, " is never read: the list ends before it (numbering must "
                                    "run on without a gap)");
        } else if (LooksLikeEntry(key)) {
            report::PutEntry(key, "unread", "not a key the launcher reads (plain decimal only)");
            report::AddWarning(key, " is never read: keys are app1, app2, ... in plain decimal");
        } else {
            report::PutEntry(key, "unread", "not a launch list key");
        }
    }
}

void CheckSectionNames(const NameList& sections)
{
    int seen = 0;
    for (const char* section = NextName(sections, nullptr); section != nullptr;
         section = NextName(sections, section)) {
        if (lstrcmpiA(section, launchlist::kSection) == 0) {
            if (seen++ == 1)
                report::AddWarning("a second section [", section, "] is never read");
        } else if (nearnames::IsNear(section, launchlist::kSection)) {
            report::AddWarning("section [", section, "] is never read: the launcher reads only [",
                               launchlist::kSection, "]");
        }
    }
}

void CheckFileNames()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    char hiddenText[kShortTextBufferSize] = {};
    wsprintfA(hiddenText, "%s.txt", ListFileName());
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            lstrcmpiA(found.cFileName, ListFileName()) == 0)
            continue;
        if (nearnames::IsNear(found.cFileName, ListFileName()) ||
            lstrcmpiA(found.cFileName, hiddenText) == 0)
            report::AddWarning("the file ", found.cFileName,
                               " is never read: the launcher reads only ", ListFileName());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void ReportList(const Request& request, ListOutcome* outcome)
{
    report::PutLine("Launch list");
    char folder[kPathBufferSize] = {};
    const ownfolder::OwnFolder entered = EnterKitFolder(request, folder);
    if (entered != ownfolder::kOwnFolderOk) {
        report::PutField("Kit folder", request.folder[0] != '\0' ? request.folder
                                                                 : "(the folder of kitcheck.exe)");
        report::PutField("", WhyNotEntered(entered, request.folder[0] == '\0'));
        report::PutLine("");
        return;
    }
    report::PutField("Kit folder", folder);
    programsearch::PrepareSearch();

    const bool ownFolder = request.folder[0] == '\0';
    char launcherPath[kLongPathBufferSize] = {};
    const char* separator = ansitext::SeparatorAfter(folder);
    wsprintfA(launcherPath, "%s%sFerrwind.exe", folder, separator);
    if (!ownFolder && std::strlen(launcherPath) >= kPathBufferSize)
        report::AddWarning("the path of Ferrwind.exe in this folder is longer than 260 "
                           "characters: the launcher would run nothing");

    ListNames names;
    names.fileExists = GetFileAttributesA(launchlist::kListFile) != INVALID_FILE_ATTRIBUTES;
    ReadSectionNames(&names.sections);
    ReadKeyNames(&names.keys);
    char listFile[kLongPathBufferSize] = {};
    wsprintfA(listFile, "%s%s%s%s", folder, separator, ListFileName(),
              names.fileExists ? "" : " (missing)");
    report::PutField("List file", listFile);
    char section[kShortTextBufferSize] = {};
    wsprintfA(section, "[%s]", launchlist::kSection);
    report::PutField("Section", section);

    const int debug = cmdline::HasOption(request.launcherTail, launchlist::kDebugOption) ? 1 : 0;
    const int exitOnFailure =
        cmdline::HasOption(request.launcherTail, launchlist::kExitOnFailOption) ? 1 : 0;
    char options[kLineBufferSize] = {};
    wsprintfA(options, "%s%s%s", exitOnFailure ? launchlist::kExitOnFailOption : "",
              exitOnFailure && debug ? " " : "", debug ? launchlist::kDebugOption : "");
    report::PutField("Launcher options", options[0] != '\0' ? options : "none");
    if (debug)
        report::AddWarning(launchlist::kDebugOption,
                           ": every step waits for OK in a message box; under a deployment "
                           "agent without a user desktop the launcher waits for ever");

    report::PutLine("  (runs or fails: whether the system finds each program is an estimate)");
    outcome->readable = names.fileExists ? 1 : 0;
    WalkList(exitOnFailure, names, outcome);
    if (names.fileExists) {
        ReportUnreadKeys(names.keys, outcome->lastRead);
        CheckSectionNames(names.sections);
    }
    CheckFileNames();
    report::PutLine("");
}

} // namespace

int main()
{
    const char* commandLine = GetCommandLineA();
    const char* tail = cmdline::CommandLineTail(commandLine);
    Request request;
    ParseRequest(commandLine, tail, &request);
    if (request.usage || request.wrong) {
        PutUsage();
        return request.usage ? kExitReady : kExitAttention;
    }

    report::PutLine("kitcheck: what the Quarvex hotfix kit would do on this machine "
                    "(nothing is run, loaded or written)");
    report::PutLine("");
    const bool accepted = ReportProduct();
    ListOutcome list = {0, 0, 0, 0};
    ReportList(request, &list);
    report::PutWarnings();
    report::PutLine("");

    int code = kExitReady;
    const char* why = "the launcher accepts this release and runs the whole list";
    if (!accepted) {
        code = kExitRefusedRelease;
        why = "the launcher refuses this release";
    } else if (!list.readable) {
        code = kExitAttention;
        why = "no launch list";
    } else if (list.endedBeforeFirst) {
        code = kExitAttention;
        why = "the list ends before its first entry";
    } else if (list.refused > 0) {
        code = kExitAttention;
        why = "an entry would be refused";
    } else if (report::WarningCount() > 0) {
        code = kExitAttention;
        why = "warnings";
    }
    char result[kLineBufferSize] = {};
    wsprintfA(result, "Result: %d, %s", code, why);
    report::PutLine(result);
    return code;
}
