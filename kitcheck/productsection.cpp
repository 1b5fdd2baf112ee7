// The product section: where the product is registered, which UI library the programs find
// and which release it is, and whether the launcher and the switch accept it. It borrows the
// probe's reading of "Location" and the release check of both programs (releaserules), so the
// verdicts are theirs; the registry view and the versions shown are kitcheck's own reading.
#include "productsection.h"

#include "findings.h"
#include "probe.h"
#include "product.h"
#include "releaserules.h"
#include "report.h"
#include "versionfunctions.h"

#include <windows.h>

#include <cstring>

namespace {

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

// Whether the UI library's path in `location` is longer than the programs take, by the probe's
// own rule: they then find no library there, so the value cannot be used. Why into `why`
// (kLineBufferSize bytes).
bool LibraryPathTooLong(const char* location, char* why)
{
    char path[kLibraryPathBufferSize] = {};
    const DWORD length = FormUiLibraryPath(location, path);
    if (length <= kLibraryPathCapacity)
        return false;
    wsprintfA(why,
              "not used: the UI library's path (%s, a separator and %s) is %lu characters, "
              "longer than the ANSI file functions take; the programs find no library",
              kLocationValue, kUiLibraryFile, length);
    return true;
}

// An empty "Location" names no folder: the programs look for the library as "\QXUI50.dll", in
// the root folder of the current drive. The warning names that folder as seen from here.
void WarnOfEmptyLocation()
{
    char root[kPathBufferSize] = {};
    const DWORD length = GetFullPathNameA("\\", kPathBufferSize, root, nullptr);
    if (length == 0 || length >= kPathBufferSize)
        wsprintfA(root, "%s", "\\");
    report::AddWarning(kLocationValue, " is empty: the programs look for ", kUiLibraryFile,
                       " in the root folder of the current drive, which is ", root,
                       " here (the drive of the directory a program is started in)");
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

// Why a library that is there has no file version to show, into `text` (kLineBufferSize
// bytes). Without the system folder's version functions no release is readable, and the
// programs refuse whatever is installed: that is said as a warning too.
void DescribeNoVersion(char* text)
{
    if (versionfunctions::Bind() != nullptr) {
        wsprintfA(text, "(none: the file has no fixed version information)");
        return;
    }
    wsprintfA(text, "(not readable: %s)", versionfunctions::WhyUnbound());
    report::AddWarning("no release is readable on this machine: ", versionfunctions::WhyUnbound(),
                       "; the programs refuse every release");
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

} // namespace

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
    char why[kLineBufferSize] = {};
    const bool read = locationRead == kLocationRead && !LibraryPathTooLong(location, why);
    if (read) {
        if (location[0] == '\0')
            WarnOfEmptyLocation();
        report::PutField(kLocationValue, "location", location,
                         location[0] != '\0' ? nullptr : "(empty: the root of the current drive)");
        report::PutField(nullptr, "locationUnusable", nullptr);
        const char* note = LocationTypeNote(type);
        report::PutField("", "locationNote", note[0] != '\0' ? note : nullptr);
    } else {
        if (why[0] == '\0')
            ExplainLocation(locationRead, location, size, why);
        report::PutField(kLocationValue, "location", nullptr, why);
        report::PutField(nullptr, "locationUnusable", why);
        report::PutField(nullptr, "locationNote", nullptr);
        const char* otherView = "";
        if (locationRead != kLocationRead && locationRead != kLocationApproximated &&
            OtherViewHasProduct(&otherView))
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
    char unversioned[kLineBufferSize] = {};
    if (library.found && !library.versioned)
        DescribeNoVersion(unversioned);
    report::PutField("File version", "fileVersion",
                     library.versioned ? library.fileVersion : nullptr,
                     unversioned[0] != '\0' ? unversioned : nullptr);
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
