// Helpers for the kit's tests: the test prefix's registry, scratch folders, fixtures and the
// code page that a run is meant to have.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

constexpr const char kProductKey[] = "SOFTWARE\\Orbenda\\Quarvex";

// The registry view a program of this build's bitness reads, and the other one.
enum class View { Own, Other };

// Removes the product key from both views.
void ClearProductKey();

// Writes one value of the product key in `view`, byte for byte as given.
void SetProductValue(View view, const char* name, DWORD type, const void* data, DWORD size);

// Writes a REG_SZ value of the product key with its terminator.
void SetProductText(View view, const char* name, const std::string& text);

// Writes a value of a string type (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) through the wide
// function, so that it holds characters that the ANSI code page lacks. A REG_MULTI_SZ gets the
// text as its only string.
void SetProductTextW(View view, const char* name, DWORD type, const std::wstring& text);

// The folder that holds the running test program, with no trailing backslash.
std::string ExeDir();

// The test build of the UI library named `name` (a folder under fixtures/).
std::string FixturePath(const std::string& name);

// A new, empty folder under the temporary folder, with a short name of its own; removed by
// RemoveTree, which removes a folder with everything in it, of any length and any name.
std::string MakeScratchDir(const std::string& label);
void RemoveTree(const std::string& path);

void CopyFileOrDie(const std::string& from, const std::string& to);
void MakeDirOrDie(const std::string& path);
std::string ShortPathOf(const std::string& path);

// Opens `folder` for deletion, as a program that is about to remove it does, and keeps it
// open until the handle is closed. Wine lists a folder without sharing deletion, so while it
// is held every short-path lookup through it fails, though the files in it stay readable: a
// lookup that fails for a file that is there. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE HoldForDeletion(const std::string& folder);

// `path` widened, behind "\\?\": the wide functions then take a path of any length.
std::wstring AnyLengthW(const std::string& path);

// A folder of exactly `length` characters: `root` (made) and folders of at most 100
// characters below it. RemoveTree removes it.
std::string MakeDeepFolder(const std::string& root, size_t length);

// Library paths at the limit of the ANSI file functions, which Windows documents as MAX_PATH
// with its terminating zero: `length` characters of the UI library's path ("Location", a
// separator unless it ends in one, and QXUI50.dll), "Location" ending in a backslash or not;
// `found`: the programs find the library there.
struct LibraryPathRow {
    std::string label;
    size_t length;
    bool trailingSeparator;
    bool found;
};
std::vector<LibraryPathRow> LibraryPathsAtTheLimit();

// A product folder below `root` (made; RemoveTree removes it) holding the test build of the
// UI library `fixture` at the path that `row` describes, registered as the installed product.
// Its "Location".
std::string InstallProductAtPathLength(const std::string& root, const LibraryPathRow& row,
                                       const std::string& fixture);

// Writes the product key in the own view: "Location" names `folder`.
void InstallProduct(const std::string& folder);

// A product folder `folder` (created) holding the test build of the UI library `fixture`,
// registered as the installed product.
void InstallProduct(const std::string& folder, const std::string& fixture);

// `text` with every mark replaced by its value, such as {{"{P}", probe}}.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& marks);

// The steps of the programs' step log at `path`, one "KEY STEP" for each line, with each
// running time ("after N ms") written "after * ms". Each line must be
// "YYYY-MM-DD HH:MM:SS.mmm KEY STEP" with its CRLF, and the times must not go back; a line
// that is not fails the test. None for a missing file.
std::vector<std::string> StepLog(const std::string& path);

// The lines of `text`, each without its line end ("\n" or "\r\n").
std::vector<std::string> SplitLines(const std::string& text);

// Reads a whole file; empty when it does not exist.
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

// Text of the ANSI code page as UTF-16, and back (best fit, as the narrow functions do).
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// Files and folders whose names the ANSI code page may not write.
void MakeDirOrDieW(const std::wstring& path);
void CopyFileOrDieW(const std::wstring& from, const std::wstring& to);
void WriteFileTextW(const std::wstring& path, const std::string& text);

// A character that this run's ANSI code page lacks and writes as a similar one, and what a
// folder name ending in it becomes: under 1252 U+FF41 becomes "a"; under 932 U+00A5 becomes
// the byte 0x5C, a separator, so the folder's twin is its name without it.
struct Approximated {
    std::wstring character;
    std::string twinEnding;
};
Approximated ApproximatedCharacter();

// A character outside ASCII that this run's ANSI code page writes exactly: U+00E9 under 1252,
// U+8868 under 932.
std::wstring ExactCharacter();

// A "/LOG=" path that means the same for every program that takes one. `written`: the program
// must write its log there. `twin`, for a name that the ANSI code page writes only
// approximately: the file that the approximated name names instead; empty for the others.
struct LogPathRow {
    std::string label;
    std::wstring path;
    bool written;
    std::string twin;
};

// Under `folder`: a file name and a folder name that the code page approximates, each beside
// the folder its twin would lie in (made, so that a log could go there), the device NUL, and a
// file name and a folder name outside ASCII that the code page writes exactly (the folder made).
std::vector<LogPathRow> LogPathsOfAnyProgram(const std::string& folder);

// The launch list and the launcher in the folder `kit` (both there), which no log may be, by
// other names: relative, in another letter case, the list by its short name (which must
// differ from its long one), by a relative path through the parent folder, and by a hard link
// made beside `kit`.
std::vector<LogPathRow> LogPathsIntoTheLaunchersKit(const std::string& kit);

// The launch list in the folder `kit`, where it is missing, which a log would make: by its
// name, in another letter case, with a trailing dot (which the system drops), by a relative
// path through the parent folder, and a stream of it ("Ferrwind.ini:x"). None is written.
std::vector<LogPathRow> LogPathsMakingTheMissingList(const std::string& kit);

// The kit's programs in the folder `kit` beside the program named `own` there, which no log may
// be: kitcheck.exe and compswitch.exe (the caller puts both there, and Ferrwind.exe unless it
// is `own`), by their names, in another letter case with a trailing dot (which the system
// drops), and streams ("NAME:x") of the own file, of the launch list, of kitcheck.exe, and of
// compswitch.exe by its short name (which must differ from its long one). None is written.
std::vector<LogPathRow> LogPathsIntoTheKitsPrograms(const std::string& kit, const std::string& own);

// Whether a file exists under the name of `row` or of its twin.
bool ExistsUnderNameOrTwin(const LogPathRow& row);

// Three product folders under `parent`, named "prod" and a last character, each holding the
// test build of the UI library named by its fixture: `real` ends in a character that the
// code page writes only approximately, `twin` is the folder that the narrow functions name
// instead, and `exact` ends in a character that the code page has (U+00E9 under 1252, U+8868
// under 932).
struct TwinProducts {
    std::wstring real;
    std::string twin;
    std::wstring exact;
};
TwinProducts MakeTwinProducts(const std::string& parent, const std::string& realFixture,
                              const std::string& twinFixture, const std::string& exactFixture);

// The ANSI code page this run is meant to have (KIT_TEST_ACP), 0 when unset.
UINT ExpectedAcp();

// Whether the run has a double-byte ANSI code page.
bool IsDoubleByteRun();

// U+8868 in code page 932: lead byte 0x95, second byte 0x5C (a backslash).
constexpr const char kHyo[] = "\x95\x5C";

} // namespace testsupport
