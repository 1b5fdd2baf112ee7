/*
 * Sets up the disk and registry state that tests run against and reads back what programs wrote. A
 * typical path makes a scratch folder, copies a fixture library into a product folder below it and
 * registers that folder as the product's Location; afterwards StepLog turns a log into comparable
 * steps. Most set-up steps throw through Die when they fail, so a test does not go on with half a
 * state. Nothing is undone by itself: the caller has to call ClearProductKey and RemoveTree. Wide
 * variants exist beside the ANSI ones for names that the code page cannot write and for paths
 * beyond the usual length.
 */
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace testsupport {

namespace {

// Own and Other are relative to how the test program is built: Own is the 64-bit view in a 64-bit
// build and the 32-bit view in a 32-bit one. The flag is given in either case, so the view never
// rests on the default.
REGSAM ViewFlag(View view)
{
#ifdef _WIN64
    return view == View::Own ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
#else
    return view == View::Own ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
#endif
}

// Throws, so nothing after a call to it runs; callers close their open handles first.
[[noreturn]] void Die(const std::string& what)
{
    throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

} // namespace

void ClearProductKey()
{
    // The maker's key goes too, so that the registry is left as a fresh prefix has it.
    for (View view : {View::Own, View::Other}) {
        // RegDeleteKeyExA refuses a key that still has subkeys, so the product's key comes before
        // the maker's. A key that is already missing counts as deleted.
        for (const char* key : {kProductKey, "SOFTWARE\\Orbenda"}) {
            const LONG status = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, ViewFlag(view), 0);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                Die(std::string("cannot delete ") + key);
        }
    }
}

// Creates the product key if it is missing. The data goes in as it is, with `size` in bytes, so a
// caller that passes text has to count its terminator; this also lets a test store a value of an
// odd type or length.
void SetProductValue(View view, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0,
                                  KEY_SET_VALUE | ViewFlag(view), nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        Die("cannot create the product key");
    status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        Die(std::string("cannot set ") + name);
}

void SetProductText(View view, const char* name, const std::string& text)
{
    SetProductValue(view, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void SetProductTextW(View view, const char* name, DWORD type, const std::wstring& text)
{
    // The terminators become part of the stored data: L"ab" takes 3 characters, 6 bytes, as
    // REG_SZ, and 4 characters, 8 bytes, as REG_MULTI_SZ, whose list ends with a second null.
    // Several strings of a list are parted by nulls inside `text`.
    std::wstring data = text;
    data.push_back(L'\0');
    if (type == REG_MULTI_SZ)
        data.push_back(L'\0');
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0,
                                  KEY_SET_VALUE | ViewFlag(view), nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        Die("cannot create the product key");
    status = RegSetValueExW(key, Widen(name).c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        Die(std::string("cannot set ") + name);
}

std::wstring Widen(const std::string& text)
{
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    // The first call measures and the second converts. As the length is given explicitly, no
    // terminator is counted in the result.
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// Characters that the code page lacks are replaced by a similar or a default one without an error,
// so the way back through Widen may give another name. LogPathsOfAnyProgram uses just this to find
// the twin of a path.
std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length,
                        nullptr, nullptr);
    return narrow;
}

// A folder that already exists is a failure too, so a test does not start on the leftovers of
// another.
void MakeDirOrDieW(const std::wstring& path)
{
    if (!CreateDirectoryW(path.c_str(), nullptr))
        Die("cannot create " + Narrow(path));
}

void CopyFileOrDieW(const std::wstring& from, const std::wstring& to)
{
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        Die("cannot copy " + Narrow(from) + " to " + Narrow(to));
}

// Replaces an existing file and writes the bytes of `text` unchanged; only the path is wide.
// Writing fewer bytes than asked counts as a failure.
void WriteFileTextW(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Die("cannot write " + Narrow(path));
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size())
        Die("cannot write " + Narrow(path));
}

Approximated ApproximatedCharacter()
{
    // The second member is what stands in the twin's name for the character. Here it is empty, so
    // the twin of "prod" plus the yen sign is plain "prod".
    if (IsDoubleByteRun())
        return {L"\u00A5", ""};
    // The full-width letter is approximated by the plain one, so the twin of "prod" plus U+FF41 is
    // "proda".
    return {L"\uFF41", "a"};
}

// The double-byte choice is a hard one: in code page 932 its bytes are 0x95 0x5C, and the second
// is also the backslash, so code that cuts a path byte by byte would split the name there.
std::wstring ExactCharacter()
{
    return IsDoubleByteRun() ? L"\u8868" : L"\u00E9";
}

// Makes two folders below `folder`, so it can be called once for each scratch folder. The twins
// are left empty in the table and filled in by the loop after it.
std::vector<LogPathRow> LogPathsOfAnyProgram(const std::string& folder)
{
    const std::wstring wide = Widen(folder);
    const std::wstring lacking = ApproximatedCharacter().character;
    const std::wstring exact = ExactCharacter();
    MakeDirOrDieW(wide + L"\\sub" + lacking);
    MakeDirOrDieW(wide + L"\\sub" + exact);
    std::vector<LogPathRow> rows = {
        {"a file name that the code page approximates", wide + L"\\twin" + lacking + L".log", false,
         ""},
        {"a folder name that the code page approximates", wide + L"\\sub" + lacking + L"\\x.log",
         false, ""},
        {"the device NUL", L"\\\\.\\NUL", false, ""},
        {"names that the code page writes exactly",
         wide + L"\\sub" + exact + L"\\x" + exact + L".log", true, ""},
    };
    for (LogPathRow& row : rows) {
        if (row.path.find(lacking) == std::wstring::npos)
            continue;
        // On a single-byte run "sub" plus U+FF41 narrows to "suba", so the twin of that row is
        // "suba\x.log" below the same folder.
        row.twin = Narrow(row.path);
        const std::string twinFolder = row.twin.substr(0, row.twin.find_last_of('\\'));
        // The twin's folder has to exist: otherwise a program that wrongly used the narrowed name
        // would fail to create its file, and ExistsUnderNameOrTwin would have nothing to see.
        if (GetFileAttributesA(twinFolder.c_str()) == INVALID_FILE_ATTRIBUTES)
            MakeDirOrDie(twinFolder);
    }
    return rows;
}

// `kit` has to be a full path without a trailing backslash, as its last part is cut off for the
// relative path. The bare names and the relative path count on being resolved from the kit folder.
std::vector<LogPathRow> LogPathsIntoTheLaunchersKit(const std::string& kit)
{
    const std::string list = kit + "\\Ferrwind.ini";
    const std::string shortList = ShortPathOf(list);
    // Whole paths are compared, so a shortened folder name is enough. Without any difference the
    // short-name row would only repeat the plain path.
    if (shortList == list)
        Die("the launch list has no short name of its own: " + list);
    const size_t separator = kit.find_last_of('\\');
    // The link lies beside the kit, not in it: it shares neither folder nor file name with the
    // list, so comparing path texts cannot show that both are one file. Being next to the kit also
    // keeps it on the same volume, which a hard link needs.
    const std::string link = kit.substr(0, separator) + "\\linked.ini";
    if (!CreateHardLinkA(link.c_str(), list.c_str(), nullptr))
        Die("cannot link " + link + " to " + list);
    const std::wstring folder = Widen(kit);
    return {
        {"the launch list", L"Ferrwind.ini", false, ""},
        {"the launch list in another letter case", folder + L"\\FERRWIND.INI", false, ""},
        {"the launch list by its short name", Widen(shortList), false, ""},
        {"the launch list by a relative path",
         L"..\\" + Widen(kit.substr(separator + 1)) + L"\\Ferrwind.ini", false, ""},
        {"the launch list by a hard link", Widen(link), false, ""},
        {"the launcher's own file", L"Ferrwind.exe", false, ""},
        {"the launcher's own file in another letter case", folder + L"\\FERRWIND.EXE", false, ""},
    };
}

// Creates and removes nothing; the caller sees to it that the list is missing. Each spelling would
// bring the list into being if opened for writing: Windows drops the trailing dot, and on NTFS
// making a stream makes its file.
std::vector<LogPathRow> LogPathsMakingTheMissingList(const std::string& kit)
{
    const std::wstring name = Widen(kit.substr(kit.find_last_of('\\') + 1));
    return {
        {"the list missing, /LOG=Ferrwind.ini", L"Ferrwind.ini", false, ""},
        {"the list missing, /LOG=FERRWIND.INI", L"FERRWIND.INI", false, ""},
        {"the list missing, with a trailing dot", Widen(kit) + L"\\Ferrwind.ini.", false, ""},
        {"the list missing, by a relative path", L"..\\" + name + L"\\Ferrwind.ini", false, ""},
        {"the list missing, a stream of it", L"Ferrwind.ini:x", false, ""},
    };
}

// `own` is the bare file name of the program under test, since it is compared with "Ferrwind.exe"
// below and gets a stream name appended.
std::vector<LogPathRow> LogPathsIntoTheKitsPrograms(const std::string& kit, const std::string& own)
{
    const std::string shortSwitch = ShortPathOf(kit + "\\compswitch.exe");
    if (shortSwitch == kit + "\\compswitch.exe")
        Die("compswitch.exe has no short name of its own in " + kit);
    const std::wstring folder = Widen(kit);
    std::vector<LogPathRow> rows = {
        {"kitcheck.exe beside it", L"kitcheck.exe", false, ""},
        {"compswitch.exe beside it", L"compswitch.exe", false, ""},
        {"kitcheck.exe in upper case with a trailing dot", folder + L"\\KITCHECK.EXE.", false, ""},
        {"a stream of the own file", Widen(own) + L":log", false, ""},
        {"a stream of the launch list", L"Ferrwind.ini:x", false, ""},
        {"a stream of kitcheck.exe", L"kitcheck.exe:x", false, ""},
        {"a stream of compswitch.exe by its short name", Widen(shortSwitch) + L":x", false, ""},
    };
    // For the launcher itself this row would name its own file rather than a neighbour.
    if (own != "Ferrwind.exe")
        rows.push_back({"the launcher Ferrwind.exe beside it", L"Ferrwind.exe", false, ""});
    return rows;
}

// The real name is asked for by the wide function and the twin by the ANSI one, as each is stored.
// An empty twin means that the row has none.
bool ExistsUnderNameOrTwin(const LogPathRow& row)
{
    return GetFileAttributesW(row.path.c_str()) != INVALID_FILE_ATTRIBUTES ||
           (!row.twin.empty() && GetFileAttributesA(row.twin.c_str()) != INVALID_FILE_ATTRIBUTES);
}

// Makes three sibling folders, each with a library under the same file name; with different
// fixtures a test can tell which folder a program really used. `parent` must exist and the three
// folders must not. On a single-byte run they end in U+FF41, "a" and U+00E9.
TwinProducts MakeTwinProducts(const std::string& parent, const std::string& realFixture,
                              const std::string& twinFixture, const std::string& exactFixture)
{
    const Approximated approximated = ApproximatedCharacter();
    TwinProducts products;
    products.real = Widen(parent) + L"\\prod" + approximated.character;
    products.twin = parent + "\\prod" + approximated.twinEnding;
    products.exact = Widen(parent) + L"\\prod" + ExactCharacter();
    MakeDirOrDieW(products.real);
    CopyFileOrDieW(Widen(FixturePath(realFixture)), products.real + L"\\QXUI50.dll");
    MakeDirOrDie(products.twin);
    CopyFileOrDie(FixturePath(twinFixture), products.twin + "\\QXUI50.dll");
    MakeDirOrDieW(products.exact);
    CopyFileOrDieW(Widen(FixturePath(exactFixture)), products.exact + L"\\QXUI50.dll");
    return products;
}

std::string ExeDir()
{
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A return value of MAX_PATH means that the path was cut off, so it is refused rather than
    // used.
    if (length == 0 || length >= MAX_PATH)
        Die("cannot get the test program's path");
    std::string dir(path, length);
    return dir.substr(0, dir.find_last_of('\\'));
}

std::string FixturePath(const std::string& name)
{
    return ExeDir() + "\\fixtures\\" + name + "\\QXUI50.dll";
}

namespace {

// The short name of `path` as its folder lists it; empty for a name that is its own.
std::string ShortNameOf(const std::string& path)
{
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        Die("cannot find " + path);
    FindClose(search);
    return found.cAlternateFileName;
}

// Whether another entry of `folder` than `name` goes by `shortName`, as its name or short name.
bool ShortNameTaken(const std::string& folder, const std::string& name,
                    const std::string& shortName)
{
    WIN32_FIND_DATAA found;
    // The "*" is appended directly, so `folder` has to end in a backslash, as the path from
    // GetTempPathA does.
    const HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool taken = false;
    do {
        // The entry itself is passed over, as it naturally has its own short name. Letter case is
        // ignored, as it is in file names.
        if (lstrcmpiA(found.cFileName, name.c_str()) != 0 &&
            (lstrcmpiA(found.cFileName, shortName.c_str()) == 0 ||
             lstrcmpiA(found.cAlternateFileName, shortName.c_str()) == 0))
            taken = true;
    } while (!taken && FindNextFileA(search, &found));
    FindClose(search);
    return taken;
}

} // namespace

// Returns a new empty folder with no trailing backslash, which the caller removes with RemoveTree.
// For the label "log" in process 412 the first try is "kit-log-412-1".
std::string MakeScratchDir(const std::string& label)
{
    char temp[MAX_PATH + 1] = {};
    if (GetTempPathA(MAX_PATH, temp) == 0)
        Die("no temporary folder");
    static unsigned counter = 0;
    for (;;) {
        const std::string name = "kit-" + label + "-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(++counter);
        const std::string dir = std::string(temp) + name;
        if (!CreateDirectoryA(dir.c_str(), nullptr)) {
            // A folder left by an earlier process with the same id is no error: the next number is
            // tried.
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                Die("cannot create " + dir);
            continue;
        }
        // Wine makes the short name of a long one from a hash of 15 bits and gives it to a
        // second folder as well: among folders "kit-kitcheck-N-1" two shared one after 300,
        // and a short path through it named the other folder, so a library that was there was
        // not found. A folder whose short name another entry has is not used.
        const std::string shortName = ShortNameOf(dir);
        if (shortName.empty() || !ShortNameTaken(temp, name, shortName))
            return dir;
        // The counter has moved on, so the next round makes another name and with it another short
        // name.
        RemoveDirectoryA(dir.c_str());
    }
}

namespace {

// By the wide functions: a name that the ANSI code page cannot write would stay behind.
void RemoveTreeW(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            // Contents go first, as RemoveDirectoryW removes only an empty folder.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeW(child);
            else {
                // A read-only file cannot be deleted, so the attribute is cleared first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search keeps hold of the folder, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

// Failures are passed over, so a missing path does no harm. The long form of the path is needed
// for the trees that MakeDeepFolder makes.
void RemoveTree(const std::string& path)
{
    RemoveTreeW(AnyLengthW(path));
}

void CopyFileOrDie(const std::string& from, const std::string& to)
{
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
        Die("cannot copy " + from + " to " + to);
}

void MakeDirOrDie(const std::string& path)
{
    if (!CreateDirectoryA(path.c_str(), nullptr))
        Die("cannot create " + path);
}

// The path must exist. A result as large as the buffer or larger is the size that would have been
// needed, not a path.
std::string ShortPathOf(const std::string& path)
{
    char shortPath[1024] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath)
        Die("no short path for " + path);
    return shortPath;
}

// While the handle is open, another program can open the folder only if it shares deletion. The
// backup flag is what lets CreateFileA open a folder at all. A failure comes back as
// INVALID_HANDLE_VALUE, so the caller checks it, and later closes the handle.
HANDLE HoldForDeletion(const std::string& folder)
{
    return CreateFileA(folder.c_str(), DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The prefix lifts the MAX_PATH limit but also turns off the tidying of paths, so `path` must be a
// full drive path with backslashes and no "." or ".." parts.
std::wstring AnyLengthW(const std::string& path)
{
    return L"\\\\?\\" + Widen(path);
}

// `length` is that of the whole returned path, with `root` and without the long-path prefix.
// `root` is created here and must not exist yet. From a root of 50 characters to 248, the folders
// get 100 and 96 characters: 50 + 101 + 97.
std::string MakeDeepFolder(const std::string& root, size_t length)
{
    std::string folder = root;
    MakeDirOrDieW(AnyLengthW(folder));
    while (folder.size() < length) {
        const size_t room = length - folder.size() - 1;
        // Never leave room for a last folder of no character.
        const size_t part = room > 100 && room - 100 < 2 ? room - 2 : std::min<size_t>(room, 100);
        folder += "\\" + std::string(part, 'k');
        MakeDirOrDieW(AnyLengthW(folder));
    }
    return folder;
}

std::vector<LibraryPathRow> LibraryPathsAtTheLimit()
{
    std::vector<LibraryPathRow> rows;
    for (size_t length : {258, 259, 260, 261}) {
        for (bool trailing : {false, true}) {
            const std::string label = "a library path of " + std::to_string(length) +
                                      " characters" +
                                      (trailing ? ", Location ending in a backslash" : "");
            // MAX_PATH is 260 with the terminating null, so 259 characters are the most that fit.
            // The trailing backslash changes the registered Location, not the length of the
            // library's path.
            rows.push_back({label, length, trailing, length <= 259});
        }
    }
    return rows;
}

std::string InstallProductAtPathLength(const std::string& root, const LibraryPathRow& row,
                                       const std::string& fixture)
{
    const std::string name = "\\QXUI50.dll";
    // The name with its backslash has 11 characters, so a library path of 259 needs a folder of
    // 248.
    const std::string folder = MakeDeepFolder(root, row.length - name.size());
    CopyFileOrDieW(Widen(FixturePath(fixture)), AnyLengthW(folder + name));
    const std::string location = folder + (row.trailingSeparator ? "\\" : "");
    // Catches a root that is already too long for the row, which MakeDeepFolder does not report.
    if ((folder + name).size() != row.length)
        Die("the library path of " + row.label + " is not as meant");
    SetProductText(View::Own, "Location", location);
    return location;
}

void InstallProduct(const std::string& folder)
{
    SetProductText(View::Own, "Location", folder);
}

// The Location is set last, so a failed copy leaves no entry that points to a folder without its
// library.
void InstallProduct(const std::string& folder, const std::string& fixture)
{
    MakeDirOrDie(folder);
    CopyFileOrDie(FixturePath(fixture), folder + "\\QXUI50.dll");
    InstallProduct(folder);
}

std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& marks)
{
    for (const auto& [mark, with] : marks) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            text.replace(at, mark.size(), with);
            // Goes on behind the inserted text, so a replacement may contain its own mark: "%A-%A"
            // with "%A" replaced by "x%A" becomes "x%A-x%A" and the loop ends. Later marks do
            // apply to text inserted by earlier ones. A mark must not be empty, as it would be
            // found without end.
            at += with.size();
        }
    }
    return text;
}

// Drops the time stamps and evens out durations so that logs of two runs can be compared: the word
// "wait" followed by "done after 12 ms" becomes "wait done after * ms". A missing log gives no
// steps and no failure of its own. Malformed lines are reported and left out, and the rest is
// still read.
std::vector<std::string> StepLog(const std::string& path)
{
    static const std::regex kLine(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) (\S+) (.*)$)");
    static const std::regex kAfter(R"(after \d+ ms)");
    const std::string text = ReadFileText(path);
    EXPECT_TRUE(text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0))
        << "a log line without its CRLF in " << path;
    std::vector<std::string> steps;
    std::string previous;
    for (const std::string& line : SplitLines(text)) {
        std::smatch match;
        if (!std::regex_match(line, match, kLine)) {
            ADD_FAILURE() << "not a log line: " << line;
            continue;
        }
        // The stamps have a fixed width and run from year to millisecond, so comparing them as
        // text compares the times. Equal stamps pass, and the empty start value sorts before any
        // stamp.
        EXPECT_LE(previous, match[1].str()) << "the log goes back in time at: " << line;
        previous = match[1];
        steps.push_back(match[2].str() + " " +
                        std::regex_replace(match[3].str(), kAfter, "after * ms"));
    }
    return steps;
}

// A line break at the end starts no further line, but empty lines in between are kept:
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A file that cannot be opened reads as empty, so a caller that has to tell the two apart must
// check for the file itself. Sharing writes lets a log be read while a program still has it open.
std::string ReadFileText(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    return text;
}

void WriteFileText(const std::string& path, const std::string& text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Die("cannot write " + path);
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size())
        Die("cannot write " + path);
}

// Gives 0 when the variable is unset, and also when its text does not start with a number.
UINT ExpectedAcp()
{
    const char* value = std::getenv("KIT_TEST_ACP");
    return value != nullptr ? static_cast<UINT>(std::strtoul(value, nullptr, 10)) : 0;
}

// Asks the system for the code page really in use, not the expected one. UTF-8, with up to 4 bytes
// a character, does not count as double-byte.
bool IsDoubleByteRun()
{
    CPINFO info = {};
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 2;
}

} // namespace testsupport
