// The launch-list section: the kit folder the launcher would make current, the list file and
// its section, and each entry in the launcher's order with what it would come to (runs,
// fails, refused, ends). It borrows the launcher's own folder rule and its reading of one
// entry at a time (launchlist), so the walk is the launcher's; whether the system finds a
// program is kitcheck's estimate (programsearch).
#include "listsection.h"

#include "launcheroptions.h"
#include "launchlist.h"
#include "listnames.h"
#include "programsearch.h"
#include "report.h"

#include "ansitext.h"

#include <windows.h>

#include <cstring>

namespace {

// Makes the kit folder current, as the launcher makes its own folder current; the folder into
// `folder`. Anything but kOwnFolderOk when the launcher would not get there either; for
// kOwnFolderTooDeep, where the list beside the launcher is out of reach, the folder is named
// all the same, since whether the launcher starts there at all decides what it answers.
ownfolder::OwnFolder EnterKitFolder(const Request& request, char* folder)
{
    if (request.folder[0] == '\0') {
        const ownfolder::OwnFolder own = launchlist::EnterOwnFolder();
        if (own == ownfolder::kOwnFolderTooDeep)
            ownfolder::FindOwnFolder(folder);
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
    if (length == 0 || length >= kPathBufferSize)
        return ownfolder::kOwnFolderNotEntered;
    // The launcher's own rule, for a folder given: a renamed launcher starts where its list
    // is out of reach.
    return launchlist::ListPathFits(folder) ? ownfolder::kOwnFolderOk
                                            : ownfolder::kOwnFolderTooDeep;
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
    if (result == ownfolder::kOwnFolderTooDeep)
        return "cannot be used: the path of the list in it would be longer than 259 characters; "
               "the launcher would run nothing from there";
    return "cannot be made the current directory: the launcher would run nothing from there";
}

// A program can be started by a path of at most this many characters, the narrow functions'
// MAX_PATH with its terminator; the list beside it has a path of the same length.
constexpr size_t kStartPathCapacity = launchlist::kListPathCapacity;

// Whether the launcher `name` in `folder`, the kit folder as the launcher would be started
// from it, can be started by that path; when not, why into `why` (kLineBufferSize bytes). A
// short (8.3) path does not help: the system starts a program by the long form of its path.
bool LauncherStarts(const char* folder, const char* name, char* why)
{
    const size_t nameLength = std::strlen(ansitext::SeparatorAfter(folder)) + std::strlen(name);
    const size_t given = std::strlen(folder) + nameLength;
    char longForm[kLongPathBufferSize] = {};
    const DWORD length = GetLongPathNameA(folder, longForm, kLongPathBufferSize);
    // Only a long form too long for the narrow function is no long form at all.
    const bool tooLong = length == 0 && GetLastError() == ERROR_FILENAME_EXCED_RANGE;
    const size_t full = length > 0 && length < kLongPathBufferSize ? length + nameLength : given;
    if (given <= kStartPathCapacity && full <= kStartPathCapacity && !tooLong)
        return true;
    if (given > kStartPathCapacity)
        wsprintfA(why,
                  "cannot be used: %s in it has a path of %u characters, more than the %u by "
                  "which a program can be started; the launcher cannot be started from there",
                  name, static_cast<unsigned>(given), static_cast<unsigned>(kStartPathCapacity));
    else
        wsprintfA(why,
                  "cannot be used: %s in it is named by a short path whose long form is longer "
                  "than %u characters, and a program is started by its long form; the launcher "
                  "cannot be started from there",
                  name, static_cast<unsigned>(kStartPathCapacity));
    return false;
}

// The full path of `found`, the file the system would start (kFoundBufferSize bytes); as it
// stands when no full path can be made of it.
void ProgramPath(const char* found, char* program)
{
    const DWORD length = GetFullPathNameA(found, programsearch::kFoundBufferSize, program, nullptr);
    if (length == 0 || length >= programsearch::kFoundBufferSize)
        std::memcpy(program, found, std::strlen(found) + 1);
}

// A program of the kit folder that a bare name finds before the system's own program of that
// name: whoever can write the kit folder decides what runs under the system's name.
void WarnOfHiddenSystemProgram(const char* key, const char* taken, const char* found,
                               const char* program)
{
    char hidden[programsearch::kFoundBufferSize] = {};
    if (programsearch::HidesSystemProgram(taken, found, hidden))
        report::AddWarning(key, ": \"", taken, "\" starts ", program, " from the kit folder, not ",
                           hidden, ": name the program that is meant by its full path");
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
            char program[programsearch::kFoundBufferSize] = {};
            if (ran)
                ProgramPath(found, program);
            report::PutEntry(key, ran ? "runs" : "fails", value, nullptr, ran ? program : nullptr);
            if (ran)
                WarnOfHiddenSystemProgram(key, taken, found, program);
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

} // namespace

void ReportList(const Request& request, const LauncherOptions& options, ListOutcome* outcome)
{
    report::BeginSection("Launch list", "launchList");
    char folder[kPathBufferSize] = {};
    const ownfolder::OwnFolder entered = EnterKitFolder(request, folder);
    const bool ownFolder = request.folder[0] == '\0';
    // Why the launcher would use no folder here: it would not be started, or not get there. A
    // launcher that is never started judges no release either, whatever the folder's list.
    char notStarted[kLineBufferSize] = {};
    const char* why = nullptr;
    const bool named =
        entered == ownfolder::kOwnFolderOk || entered == ownfolder::kOwnFolderTooDeep;
    if (named && !LauncherStarts(folder, request.launcherName, notStarted)) {
        why = notStarted;
        outcome->launcherStarts = false;
        report::AddWarning("the kit folder ", why);
    } else if (entered != ownfolder::kOwnFolderOk) {
        why = WhyNotEntered(entered, ownFolder);
    }
    if (why != nullptr) {
        outcome->run.ownFolderUnusable = true;
        const char* shown = entered == ownfolder::kOwnFolderOk || (named && !ownFolder) ? folder
                            : ownFolder                                                 ? nullptr
                                        : request.folder;
        report::PutField("Kit folder", "kitFolder", shown,
                         shown == nullptr ? "(the folder of kitcheck.exe)" : nullptr);
        report::PutField("", "kitFolderUnusable", why);
        report::PutField(nullptr, "listFile", nullptr);
        report::PutField(nullptr, "listFileExists", nullptr);
        report::PutField(nullptr, "section", launchlist::kSection);
        PutLauncherOptions(options);
        // A launcher that starts where its list is out of reach still has its own folder for
        // a relative log. A folder that is named has the kit's files, which a log by a full
        // path may not be, also where the launcher cannot be started from there.
        const bool ownFolderKnown =
            entered == ownfolder::kOwnFolderTooDeep && outcome->launcherStarts;
        ReportLog(options, request.launcherTail, ownFolderKnown ? folder : nullptr,
                  named ? folder : nullptr, request.launcherName, &outcome->run);
        report::BeginEntries();
        report::EndEntries();
        report::EndSection();
        return;
    }
    report::PutField("Kit folder", "kitFolder", folder);
    report::PutField(nullptr, "kitFolderUnusable", nullptr);
    programsearch::PrepareSearch();

    ListNames names;
    ReadListNames(&names);
    char listFile[kLongPathBufferSize] = {};
    wsprintfA(listFile, "%s%s%s", folder, ansitext::SeparatorAfter(folder), ListFileName());
    char listFileShown[kLongPathBufferSize] = {};
    wsprintfA(listFileShown, "%s%s", listFile, names.fileExists ? "" : " (missing)");
    report::PutField("List file", "listFile", listFile, listFileShown);
    report::PutFlag("listFileExists", names.fileExists);
    char section[kShortTextBufferSize] = {};
    wsprintfA(section, "[%s]", launchlist::kSection);
    report::PutField("Section", "section", launchlist::kSection, section);

    PutLauncherOptions(options);
    ReportLog(options, request.launcherTail, folder, folder, request.launcherName, &outcome->run);

    report::PutNote("  (runs or fails: whether the system finds each program is an estimate)");
    outcome->readable = names.fileExists ? 1 : 0;
    report::BeginEntries();
    WalkList(options.exitOnFailure ? 1 : 0, names, outcome);
    if (names.fileExists) {
        ReportUnreadKeys(names.keys, outcome->lastRead);
        CheckSectionNames(names.sections);
    }
    report::EndEntries();
    FreeListNames(&names);
    CheckFileNames();
    report::EndSection();
}
