// kitcheck: tells an administrator, before anything runs, what the hotfix kit in a folder would
// do on this machine. It judges the installed product with the programs' own release check and
// walks the launch list with the launcher's own reading, one entry at a time, and reports what
// each entry would come to; with the launcher's "/EXITCODE" it predicts the launcher's answer
// by the launcher's own table. It runs, loads and writes nothing; its exit code sums the report
// up for a deployment tool, and "/JSON" gives the same report as one JSON object for a script.
//   kitcheck [/JSON] [KIT-FOLDER] [-- LAUNCHER-OPTIONS]
#include "cmdline.h"
#include "exitcode.h"
#include "launchlist.h"
#include "nearnames.h"
#include "ownfolder.h"
#include "probe.h"
#include "product.h"
#include "programsearch.h"
#include "releaserules.h"
#include "report.h"
#include "steplog.h"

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

// kitcheck's own option, recognised only before the kit folder.
constexpr const char kJsonOption[] = "/JSON";

// What the command line asked for.
struct Request {
    char folder[kPathBufferSize];
    // Whether the command line up to the end of `folder` is what the system holds: the ANSI
    // command line writes a character that the code page lacks as a similar one.
    bool folderExact;
    const char* launcherTail;
    bool json;
    int usage;
    int wrong;
};

// The launcher's options among LAUNCHER-OPTIONS, found by the launcher's own rule.
struct LauncherOptions {
    bool exitOnFailure;
    bool debug;
    bool silent;
    bool log;
    bool exitCode;
};

// What the walk over the launch list came to, for the exit code and the prediction.
struct ListOutcome {
    int readable;
    int endedBeforeFirst;
    int refused;
    int lastRead;
    // The launcher's run as far as it is known before anything runs.
    launchlist::RunOutcome run;
};

// The file that the launcher's "/LOG=" would name, and whether it could be opened.
struct LogFinding {
    bool opens;
    char path[steplog::kLogPathBufferSize]; // empty when no file is named
    char note[kLineBufferSize];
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

    request->json = false;

    const char* p = SkipBlanks(tail);
    const size_t jsonLength = sizeof kJsonOption - 1;
    if (std::strncmp(p, kJsonOption, jsonLength) == 0 &&
        (p[jsonLength] == '\0' || IsBlank(p[jsonLength]))) {
        request->json = true;
        p = SkipBlanks(p + jsonLength);
    }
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
    char line[kLineBufferSize] = {};
    report::PutLine("kitcheck [KIT-FOLDER] [-- LAUNCHER-OPTIONS]");
    wsprintfA(line, "kitcheck %s [KIT-FOLDER] [-- LAUNCHER-OPTIONS]", kJsonOption);
    report::PutLine(line);
    report::PutLine(
        "  Reports what Ferrwind.exe in KIT-FOLDER (the folder of kitcheck.exe when none");
    report::PutLine(
        "  is given), started with LAUNCHER-OPTIONS, would do on this machine. Nothing is");
    wsprintfA(line, "  run, loaded or written. Among LAUNCHER-OPTIONS, %s adds the exit code",
              steplog::kExitCodeOption);
    report::PutLine(line);
    wsprintfA(line, "  the launcher would answer, %sPATH the file it would write.",
              steplog::kLogOption);
    report::PutLine(line);
    wsprintfA(line, "  %s: the report as one JSON object (ASCII only).", kJsonOption);
    report::PutLine(line);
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

// One program's verdict on the release: in the text as a sentence, in the JSON object as
// whether it accepts and what it accepts.
void PutVerdict(const char* program, const char* key, VersionRule rule, bool passes)
{
    char wanted[kShortTextBufferSize] = {};
    DescribeRule(rule, wanted);
    char line[kLineBufferSize] = {};
    wsprintfA(line, "%s this release (it accepts file version %s only)",
              passes ? "accepts" : "refuses", wanted);
    report::PutField(program, nullptr, line);
    report::BeginGroup(key);
    report::PutFlag("accepts", passes);
    report::PutField(nullptr, "accepted", wanted);
    report::EndGroup();
}

// The UI library as the programs find it, for the report.
struct LibraryFinding {
    bool found;
    bool versioned;
    char shortPath[kShortPathBufferSize];
    char longPath[kLongPathBufferSize];
    char fileVersion[kShortTextBufferSize];
    char productVersion[kShortTextBufferSize];
};

void FindLibrary(LibraryFinding* library)
{
    library->found = LocateUiLibrary(library->shortPath) && library->shortPath[0] != '\0';
    library->versioned = false;
    if (!library->found)
        return;
    const DWORD length =
        GetLongPathNameA(library->shortPath, library->longPath, kLongPathBufferSize);
    if (length == 0 || length >= kLongPathBufferSize)
        std::memcpy(library->longPath, library->shortPath, std::strlen(library->shortPath) + 1);
    library->versioned =
        ReadVersions(library->shortPath, library->fileVersion, library->productVersion);
}

// The product section; answers whether the launcher accepts the release.
bool ReportProduct()
{
    report::BeginSection("Product", "product");
    char key[kLineBufferSize] = {};
    wsprintfA(key, "HKEY_LOCAL_MACHINE\\%s", kProductKey);
    report::PutField("Product key", "key", key);
    report::PutField("Registry view", "view", ViewText());

    char location[kLocationBufferSize] = {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LocationRead locationRead = ReadLocation(location, &type, &size);
    const bool read = locationRead == kLocationRead;
    if (read) {
        report::PutField(kLocationValue, "location", location,
                         location[0] != '\0' ? nullptr : "(empty: the root of the current drive)");
        report::PutField(nullptr, "locationUnusable", nullptr);
        const char* note = LocationTypeNote(type);
        report::PutField("", "locationNote", note[0] != '\0' ? note : nullptr);
    } else {
        char why[kLineBufferSize] = {};
        ExplainLocation(locationRead, location, size, why);
        report::PutField(kLocationValue, "location", nullptr, why);
        report::PutField(nullptr, "locationUnusable", why);
        report::PutField(nullptr, "locationNote", nullptr);
        const char* otherView = "";
        if (locationRead != kLocationApproximated && OtherViewHasProduct(&otherView))
            report::AddWarning("the product is registered in the ", otherView,
                               " registry view only, which this build does not read: ship the "
                               "build of the product's bitness");
    }

    LibraryFinding library = {};
    if (read)
        FindLibrary(&library);
    char notFound[kLineBufferSize] = {};
    wsprintfA(notFound, "(%s not found in the %s folder)", kUiLibraryFile, kLocationValue);
    const bool missing = read && !library.found;
    report::PutField("UI library", "library", library.found ? library.longPath : nullptr,
                     missing ? notFound : nullptr);
    report::PutField("Short path", "shortPath", library.found ? library.shortPath : nullptr,
                     missing ? "(none)" : nullptr);
    report::PutField(
        "File version", "fileVersion", library.versioned ? library.fileVersion : nullptr,
        library.found && !library.versioned ? "(none: the file has no fixed version information)"
                                            : nullptr);
    char differs[kLineBufferSize] = {};
    if (library.versioned && std::strcmp(library.fileVersion, library.productVersion) != 0)
        wsprintfA(differs, "%s (differs: only the file version counts)", library.productVersion);
    report::PutField("Product version", "productVersion",
                     library.versioned ? library.productVersion : nullptr,
                     differs[0] != '\0' ? differs : nullptr);

    char judged[kShortPathBufferSize] = {};
    const bool launcher = PassesReleaseCheck(kLauncherRelease, judged);
    const bool compswitch = PassesReleaseCheck(kSwitchRelease, judged);
    PutVerdict("Ferrwind", "ferrwind", kLauncherRelease, launcher);
    PutVerdict("compswitch", "compswitch", kSwitchRelease, compswitch);
    if (!launcher) {
        char line[kLineBufferSize] = {};
        wsprintfA(line, "Ferrwind would show \"%s\" and run nothing", kLauncherRefusal);
        report::PutField("", nullptr, line);
    }
    report::EndSection();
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
        launchlist::EntryRead read = {};
        launchlist::ReadEntry(number, &read);
        const launchlist::Entry entry = read.entry;
        const char* key = read.key;
        const char* value = read.value;
        const DWORD delivered = read.delivered;
        outcome->lastRead = number;

        int ran = 0;
        if (entry == launchlist::kEndsEmpty) {
            report::PutEntry(key, "ends", nullptr, "empty value: the list ends here");
        } else if (entry == launchlist::kEndsAtDefault) {
            report::PutEntry(key, "ends", nullptr, WhyDefault(key, names));
        } else if (entry == launchlist::kOverlong) {
            char line[kLineBufferSize] = {};
            wsprintfA(line, "%lu%s characters, more than %u: never run", delivered,
                      delivered >= launchlist::kValueBufferSize - 1 ? " or more" : "",
                      launchlist::kCommandCapacity);
            report::PutEntry(key, "refused", nullptr, line);
            ++outcome->refused;
            launchlist::NoteNotStarted(&outcome->run, key);
        } else {
            char found[programsearch::kFoundBufferSize] = {};
            char taken[programsearch::kNameBufferSize] = {};
            char longer[programsearch::kNameBufferSize] = {};
            int shorterTried = 0;
            const programsearch::Outcome search =
                programsearch::Estimate(value, found, taken, &shorterTried, longer);
            ran = search == programsearch::kFound ? 1 : 0;
            report::PutEntry(key, ran ? "runs" : "fails", value, nullptr);
            if (!ran)
                launchlist::NoteNotStarted(&outcome->run, key);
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
            report::PutEntry(key, "ends", nullptr, "/EXITONFAIL: the list ends at this failure");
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
                report::PutEntry(key, "unread", nullptr, "a repeated key: only the first is read");
                report::AddWarning(key, " appears more than once: the launcher reads the first");
            }
            if (number <= kTrackedEntries)
                seen[number] = true;
        } else if (number > lastRead) {
            report::PutEntry(key, "unread", nullptr, "behind the end of the list");
            report::AddWarning(key, " is never read: the list ends before it (numbering must "
                                    "run on without a gap)");
        } else if (LooksLikeEntry(key)) {
            report::PutEntry(key, "unread", nullptr,
                             "not a key the launcher reads (plain decimal only)");
            report::AddWarning(key, " is never read: keys are app1, app2, ... in plain decimal");
        } else {
            report::PutEntry(key, "unread", nullptr, "not a launch list key");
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
}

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

// Whether the launcher could open the log at `path` for appending, asked without writing or
// making anything: an existing file is opened for appending and closed again; for a missing
// one its folder must exist. Why not into `why` (kLineBufferSize bytes).
bool LogOpens(const char* path, char* why)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            wsprintfA(why, "a folder has that name");
            return false;
        }
        HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            wsprintfA(why, "cannot be opened for appending from here (error 0x%lx)",
                      GetLastError());
            return false;
        }
        CloseHandle(file);
        return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        wsprintfA(why, "cannot be looked at from here (error 0x%lx)", error);
        return false;
    }
    char folder[steplog::kLogPathBufferSize] = {};
    FolderOfPath(path, folder);
    const DWORD folderAttributes = GetFileAttributesA(folder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        wsprintfA(why, "its folder does not exist, and no folder is made");
        return false;
    }
    return true;
}

// The log that "/LOG=" in `tail` names, resolved as the launcher resolves it: a relative
// path in the launcher's own folder, which is the kit folder `folder` (nullptr: one that
// cannot be used).
void FindLog(const char* tail, const char* folder, LogFinding* log)
{
    char own[kPathBufferSize + 1] = {};
    if (folder != nullptr)
        wsprintfA(own, "%s%s", folder, ansitext::SeparatorAfter(folder));
    const steplog::LogRequest request =
        steplog::FindLogPathIn(tail, folder != nullptr ? own : nullptr, log->path);
    char why[kLineBufferSize] = {};
    switch (request) {
    case steplog::kLogPath:
        log->opens = LogOpens(log->path, why);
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

void ReportLog(const LauncherOptions& options, const char* tail, const char* folder,
               ListOutcome* outcome)
{
    if (!options.log) {
        report::PutField(nullptr, "log", nullptr);
        return;
    }
    LogFinding log = {};
    FindLog(tail, folder, &log);
    const char* path = log.path[0] != '\0' ? log.path : nullptr;
    report::PutField("Log file", nullptr, path != nullptr ? path : "none");
    report::PutField("", nullptr, log.note);
    report::BeginGroup("log");
    report::PutField(nullptr, "path", path);
    report::PutFlag("opens", log.opens);
    report::PutField(nullptr, "note", log.note);
    report::EndGroup();
    if (!log.opens) {
        outcome->run.logFailed = true;
        report::AddWarning(steplog::kLogOption, log.path, ": ", log.note);
    }
}

void ReportList(const Request& request, const LauncherOptions& options, ListOutcome* outcome)
{
    report::BeginSection("Launch list", "launchList");
    char folder[kPathBufferSize] = {};
    const ownfolder::OwnFolder entered = EnterKitFolder(request, folder);
    const bool ownFolder = request.folder[0] == '\0';
    if (entered != ownfolder::kOwnFolderOk) {
        outcome->run.ownFolderUnusable = true;
        report::PutField("Kit folder", "kitFolder", ownFolder ? nullptr : request.folder,
                         ownFolder ? "(the folder of kitcheck.exe)" : nullptr);
        report::PutField("", "kitFolderUnusable", WhyNotEntered(entered, ownFolder));
        report::PutField(nullptr, "listFile", nullptr);
        report::PutField(nullptr, "listFileExists", nullptr);
        report::PutField(nullptr, "section", launchlist::kSection);
        PutLauncherOptions(options);
        ReportLog(options, request.launcherTail, nullptr, outcome);
        report::BeginEntries();
        report::EndEntries();
        report::EndSection();
        return;
    }
    report::PutField("Kit folder", "kitFolder", folder);
    report::PutField(nullptr, "kitFolderUnusable", nullptr);
    programsearch::PrepareSearch();

    char launcherPath[kLongPathBufferSize] = {};
    const char* separator = ansitext::SeparatorAfter(folder);
    wsprintfA(launcherPath, "%s%sFerrwind.exe", folder, separator);
    if (!ownFolder && std::strlen(launcherPath) >= kPathBufferSize) {
        // The launcher's own path would not fit: it would use no folder at all.
        outcome->run.ownFolderUnusable = true;
        report::AddWarning("the path of Ferrwind.exe in this folder is longer than 260 "
                           "characters: the launcher would run nothing");
    }

    ListNames names;
    names.fileExists = GetFileAttributesA(launchlist::kListFile) != INVALID_FILE_ATTRIBUTES;
    ReadSectionNames(&names.sections);
    ReadKeyNames(&names.keys);
    char listFile[kLongPathBufferSize] = {};
    wsprintfA(listFile, "%s%s%s", folder, separator, ListFileName());
    char listFileShown[kLongPathBufferSize] = {};
    wsprintfA(listFileShown, "%s%s", listFile, names.fileExists ? "" : " (missing)");
    report::PutField("List file", "listFile", listFile, listFileShown);
    report::PutFlag("listFileExists", names.fileExists);
    char section[kShortTextBufferSize] = {};
    wsprintfA(section, "[%s]", launchlist::kSection);
    report::PutField("Section", "section", launchlist::kSection, section);

    PutLauncherOptions(options);
    ReportLog(options, request.launcherTail, folder, outcome);

    report::PutNote("  (runs or fails: whether the system finds each program is an estimate)");
    outcome->readable = names.fileExists ? 1 : 0;
    report::BeginEntries();
    WalkList(options.exitOnFailure ? 1 : 0, names, outcome);
    if (names.fileExists) {
        ReportUnreadKeys(names.keys, outcome->lastRead);
        CheckSectionNames(names.sections);
    }
    report::EndEntries();
    CheckFileNames();
    report::EndSection();
}

// The exit code that the launcher would answer under /EXITCODE, by the launcher's own table,
// from what the report found.
void ReportPrediction(bool accepted, ListOutcome* outcome)
{
    outcome->run.refused = !accepted;
    const DWORD code = launchlist::ExitCodeFor(outcome->run);
    char text[launchlist::kReasonBufferSize] = {};
    launchlist::DescribeExitCode(outcome->run, text);
    // Before the list nothing runs; from then on each command's own exit code counts too.
    const char* assumes = code == launchlist::kExitRefused || code == launchlist::kExitOwnFolder
                              ? "nothing: no command of the list runs"
                              : "every command that runs ends with 0";
    report::BeginSection("Launcher exit code", "launcherExitCode");
    report::PutNumber("code", static_cast<long>(code));
    report::PutField("Predicted", "text", text);
    report::PutField("Assumes", "assumes", assumes);
    report::EndSection();
}

} // namespace

int main()
{
    const char* commandLine = GetCommandLineA();
    const char* tail = cmdline::CommandLineTail(commandLine);
    Request request;
    ParseRequest(commandLine, tail, &request);
    if (request.json)
        report::UseJson();
    if (request.usage) {
        PutUsage();
        return kExitReady;
    }
    if (request.wrong) {
        if (!report::WritesJson()) {
            PutUsage();
            return kExitAttention;
        }
        char error[kLineBufferSize] = {};
        wsprintfA(error,
                  "a wrong command line; usage: kitcheck [%s] [KIT-FOLDER] [-- LAUNCHER-OPTIONS]",
                  kJsonOption);
        report::BeginReport(nullptr);
        report::PutField(nullptr, "error", error);
        report::EndReport(kExitAttention, "a wrong command line");
        return kExitAttention;
    }

    report::BeginReport("kitcheck: what the Quarvex hotfix kit would do on this machine "
                        "(nothing is run, loaded or written)");
    const bool accepted = ReportProduct();
    const LauncherOptions options = ReadLauncherOptions(request.launcherTail);
    ListOutcome list = {0, 0, 0, 0, launchlist::FreshOutcome()};
    ReportList(request, options, &list);
    if (options.exitCode)
        ReportPrediction(accepted, &list);
    else
        report::PutField(nullptr, "launcherExitCode", nullptr);
    report::PutWarnings();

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
    report::EndReport(code, why);
    return code;
}
