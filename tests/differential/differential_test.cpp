// kitcheck's answer against the launcher's. From a seed, each case makes a machine state (the
// product key and its "Location", a UI library) and a kit (folder name, launch list, launcher
// options), runs kitcheck /JSON with those options and then Ferrwind.exe /SILENT /EXITCODE
// with the same options, both from the same current directory and environment, and holds
// kitcheck's report against what the launcher did: its exit code, its log, the records of the
// test command, and the files that each of them wrote.
//
// Environment: KIT_DIFF_SEED (the run's seed; a new one is chosen and printed without it),
// KIT_DIFF_CASES (cases per target and code page), KIT_DIFF_CASE (replay that case alone),
// and from CTest KIT_DIFF_SHARD and KIT_DIFF_SHARDS (which range of the cases this test runs).
#include "childprocess.h"
#include "proberecords.h"
#include "sealkit.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <codecvt>
#include <locale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;
using nlohmann::json;

namespace {

constexpr unsigned kDefaultCases = 360;
constexpr DWORD kRunLimitMs = 30000;
// Failing cases shown in full per test; the others are counted.
constexpr int kShownFailures = 4;
constexpr const char kEarlierLine[] = "an earlier line\r\n";

// Kinds of case where the two programs once disagreed: a log on a device, a log into a file of
// the kit, a log path that the ANSI code page only approximates, a kit folder at the path
// limit of the launcher's own file, a renamed launcher, and a log named as one of the kit's
// programs or as a stream of a kit file. Each run counts how many it made, and failures are
// grouped by them.
const std::vector<std::string> kOnceOpenKinds = {"log-device",       "log-kit-file",
                                                 "log-approximated", "kit-path-limit",
                                                 "launcher-renamed", "log-kit-program"};

// ----- Numbers from the seed -----

struct Rng {
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n)
    {
        return static_cast<int>(Next() % static_cast<uint64_t>(n));
    }
    bool Chance(int percent)
    {
        return Below(100) < percent;
    }
    int Between(int low, int high)
    {
        return low + Below(high - low + 1);
    }
};

uint64_t CaseSeed(uint64_t seed, unsigned index)
{
    Rng mix{seed ^ (0xD1B54A32D192ED03ull * (index + 1))};
    return mix.Next();
}

std::string EnvText(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// ----- Wide paths, also beyond the narrow functions' limit -----

std::wstring Long(const std::wstring& path)
{
    return path.size() >= 240 ? L"\\\\?\\" + path : path;
}

void MakeDirs(const std::wstring& base, const std::wstring& below)
{
    std::wstring path = base;
    std::wstringstream parts(below);
    std::wstring part;
    while (std::getline(parts, part, L'\\')) {
        path += L"\\" + part;
        CreateDirectoryW(Long(path).c_str(), nullptr);
    }
}

void CopyTo(const std::wstring& from, const std::wstring& to)
{
    if (!CopyFileW(Long(from).c_str(), Long(to).c_str(), FALSE))
        throw std::runtime_error("cannot copy " + Narrow(from) + " to " + Narrow(to) + " (error " +
                                 std::to_string(GetLastError()) + ")");
}

void WriteText(const std::wstring& path, const std::string& text)
{
    WriteFileTextW(Long(path), text);
}

std::string ReadText(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(Long(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every file and folder below `root`: its path, and its size and last write time.
void Tree(const std::wstring& root, std::map<std::wstring, std::string>* tree)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Long(root + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = root + L"\\" + name;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        (*tree)[path] = folder ? "folder"
                               : std::to_string(found.nFileSizeLow) + " " +
                                     std::to_string(found.ftLastWriteTime.dwLowDateTime);
        if (folder)
            Tree(path, tree);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void RemoveAll(const std::wstring& root)
{
    std::map<std::wstring, std::string> tree;
    Tree(root, &tree);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        if (it->second == "folder") {
            RemoveDirectoryW(Long(it->first).c_str());
        } else {
            SetFileAttributesW(Long(it->first).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(Long(it->first).c_str());
        }
    }
    RemoveDirectoryW(Long(root).c_str());
}

// kitcheck's JSON, parsed, holds UTF-8.
std::wstring FromUtf8(const std::string& text)
{
    return std::wstring_convert<std::codecvt_utf8_utf16<wchar_t>>().from_bytes(text);
}

std::string ToUtf8(const std::wstring& text)
{
    return std::wstring_convert<std::codecvt_utf8_utf16<wchar_t>>().to_bytes(text);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// ----- One case -----

// The machine and the kit of one case, as generated; the text of Describe replays nothing by
// itself, the seed does.
struct Case {
    uint64_t seed = 0;
    std::set<std::string> kinds; // the kinds of input it holds, such as "log-device"

    // The product key: 0 absent, 1 in the own view, 2 only in the other view, 3 in the own
    // view without "Location".
    int productKey = 1;
    DWORD type = REG_SZ;
    std::string locationForm; // "absolute", "relative", "approximated", "number"
    int locationLength = 0;   // the text's length in bytes, for "absolute"
    bool trailingSeparator = false;
    bool terminator = true; // the stored bytes end with the terminator
    std::string fixture;    // a folder under fixtures/, "notpe" or "" (missing)

    std::wstring kitName;
    int launcherPathLength = 0; // 0: no padding of the kit folder; else the length of its
                                // Ferrwind.exe path
    bool checkFromKit = false;  // kitcheck runs from the kit folder, without a folder argument
    std::wstring launcherName = L"Ferrwind.exe"; // the launcher's file name in the kit
    bool kitPrograms = false; // compswitch.exe and kitcheck.exe lie in the kit beside it
    bool listMissing = false;
    std::string listTemplate;    // marks: {K} the kit folder, {S} the scratch folder
    std::string options;         // the generated launcher options, with marks as above
    std::wstring optionsWide;    // ... when they hold a character outside the code page
    std::wstring logExpected;    // the file that /LOG= names, resolved; empty for none
    bool logExists = false;      // that file is there before the run
    bool logFolderNamed = false; // a folder has the log's name
    std::string seal;            // "": no /VERIFY=; else how the sealed kit changes (GenerateSeal)
};

std::string TypeName(DWORD type)
{
    const std::map<DWORD, const char*> names = {{REG_SZ, "REG_SZ"},
                                                {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
                                                {REG_MULTI_SZ, "REG_MULTI_SZ"},
                                                {REG_BINARY, "REG_BINARY"},
                                                {REG_DWORD, "REG_DWORD"},
                                                {REG_QWORD, "REG_QWORD"}};
    return names.at(type);
}

std::string Describe(const Case& c)
{
    std::ostringstream text;
    static const char* const keys[] = {"absent", "in the own view", "only in the other view",
                                       "in the own view, without Location"};
    text << "  product key: " << keys[c.productKey] << "\n";
    if (c.productKey == 1 || c.productKey == 2)
        text << "  Location: " << TypeName(c.type) << ", " << c.locationForm
             << (c.locationForm == "absolute" && c.locationLength > 0
                     ? ", " + std::to_string(c.locationLength) + " bytes"
                     : "")
             << (c.trailingSeparator ? ", trailing separator" : "")
             << (c.terminator ? "" : ", no terminator") << "\n";
    text << "  QXUI50.dll: " << (c.fixture.empty() ? "missing" : c.fixture) << "\n";
    text << "  kit folder name: " << ToUtf8(c.kitName) << " (UTF-8)";
    if (c.launcherPathLength > 0)
        text << ", padded so that Ferrwind.exe's path has " << c.launcherPathLength
             << " characters";
    if (c.launcherName != L"Ferrwind.exe")
        text << "\n  the launcher renamed to " << ToUtf8(c.launcherName)
             << ", kitcheck given its path";
    if (c.kitPrograms)
        text << "\n  compswitch.exe and kitcheck.exe in the kit";
    text << "\n  kitcheck started " << (c.checkFromKit ? "from the kit folder" : "with the folder")
         << "\n  launcher options: "
         << (c.optionsWide.empty() ? c.options : ToUtf8(c.optionsWide) + " (UTF-8)") << "\n";
    if (c.logExists)
        text << "  the log file exists before the run\n";
    if (c.logFolderNamed)
        text << "  a folder has the log's name\n";
    if (!c.seal.empty())
        text << "  sealed kit with /VERIFY=: " << c.seal << "\n";
    if (c.listMissing)
        text << "  Ferrwind.ini: missing\n";
    else
        text << "  Ferrwind.ini ({K} the kit folder, {S} the scratch folder):\n    "
             << Fill(c.listTemplate, {{"\n", "\n    "}}) << "\n";
    std::string kinds;
    for (const std::string& kind : c.kinds)
        kinds += (kinds.empty() ? "" : ", ") + kind;
    text << "  kinds: " << (kinds.empty() ? "-" : kinds) << "\n";
    return text.str();
}

// Picks one of `choices`, recording its kind (an empty kind is none).
template <typename T>
const T& Pick(Rng& rng, Case* c, const std::vector<std::pair<std::string, T>>& choices)
{
    const auto* chosen = &choices[static_cast<size_t>(rng.Below(static_cast<int>(choices.size())))];
    if (!chosen->first.empty())
        c->kinds.insert(chosen->first);
    return chosen->second;
}

// One launch-list value that starts the test command or fails to, labelled `label`.
std::string Command(Rng& rng, Case* c, const std::string& label, bool blankInKit)
{
    const std::string tail = " label=" + label + (rng.Chance(30) ? " exit=1707" : " exit=0");
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"", "launchprobe.exe" + tail},
        {"", "launchprobe" + tail},
        {"", "\"{K}\\launchprobe.exe\"" + tail},
        {"enclosing-quotes", "\"launchprobe.exe" + tail + "\""},
        {"enclosing-quotes", "\"\"{K}\\launchprobe.exe\"" + tail + "\""},
        {"program-search", "pathprobe.exe" + tail},
        {"program-search", "pathprobe" + tail},
        {"unquoted-blank", "{K}\\my tools\\launchprobe.exe" + tail},
        {"unquoted-blank", "my tools\\launchprobe.exe" + tail},
        {"unquoted-kit", "{K}\\launchprobe.exe" + tail},
        {"missing-program", "missing-" + label + ".exe" + tail},
        {"missing-program", "{K}\\absent\\launchprobe.exe" + tail},
        {"not-a-program", "notaprogram.exe" + tail},
    };
    std::string value = Pick(rng, c, forms);
    if (!blankInKit && value.rfind("{K}\\launchprobe.exe", 0) == 0)
        c->kinds.erase("unquoted-kit");
    return value;
}

// A value of exactly `length` characters once {K} is filled with `kit` (of `kitLength`).
std::string CommandOfLength(const std::string& label, size_t length)
{
    std::string value = "launchprobe.exe label=" + label + " pad=";
    if (value.size() < length)
        value += std::string(length - value.size(), 'x');
    return value;
}

// ----- Sealed kits -----

// How a sealed kit is changed after it was sealed, each the kind "seal-" and its name.
const std::vector<std::string> kSealChanges = {
    "untouched", "byte-changed", "file-added", "listed-missing",    "sums-changed", "pin-63",
    "pin-65",    "pin-not-hex",  "pin-twice",  "subfolder-changed", "untouched",    "untouched",
};

// Whether case `c` gets a sealed kit (about one in five), and how it is changed. Drawn from a
// number stream of its own, so that the rest of the case is what it was without seals; never
// for the kinds that once disagreed (they keep their own answer) nor for a kit folder padded
// to the path limit (its payload's paths would not fit).
void GenerateSeal(Case* c)
{
    for (const std::string& kind : kOnceOpenKinds)
        if (c->kinds.count(kind) != 0)
            return;
    if (c->kinds.count("kit-path-length") != 0)
        return;
    Rng rng{c->seed ^ 0x5EA15EA15EA15EA1ull};
    if (!rng.Chance(20))
        return;
    c->seal = kSealChanges[static_cast<size_t>(rng.Below(static_cast<int>(kSealChanges.size())))];
    c->kinds.insert("seal-" + c->seal);
}

// ----- Cases at the edges of two rules, drawn from a stream of their own -----
// They take their numbers from a generator of their own, seeded from the case's seed, so
// that every case of the main stream, the fixed cases below among them, stays as it was.

constexpr uint64_t kEdgeStream = 0xA0761D6478BD642Full;

// Gives one entry of the launch list (or a new app1) a value with blanks around the end marker
// or around a command. The profile functions strip the quotes that enclose a whole value but
// keep the blanks inside them: `" %@% "` is handed on as the command " %@% ", which cannot be
// started, and is not the end of the list; without quotes the blanks go and `%@%` ends it.
void AddBlanksAroundValues(Rng& rng, Case* c)
{
    if (!rng.Chance(25))
        return;
    std::vector<std::string> lines;
    std::stringstream text(c->listTemplate);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    const bool lastLineEnd = !c->listTemplate.empty() && c->listTemplate.back() == '\n';
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (Lower(lines[i]) == "[ferrowind]")
            header = i;
    if (header == lines.size())
        return;
    const std::string command = "launchprobe.exe label=qb exit=0";
    const std::vector<std::pair<std::string, std::string>> values = {
        {"quoted-blank-default", "\" %@% \""},
        {"quoted-blank-default", "' %@% '"},
        {"quoted-blank-default", "\"%@%  \""},
        {"quoted-blank-default", "\"  %@%\""},
        {"blank-default", "   %@%   "},
        {"quoted-blank-command", "\"  " + command + "  \""},
        {"quoted-blank-command", "' " + command + "'"},
        {"quoted-blank-command", "\"" + command + " \""},
    };
    const std::string value = Pick(rng, c, values);
    // An entry line of the section, if there is one; else a new app1 right below the header.
    std::vector<size_t> entries;
    for (size_t i = header + 1; i < lines.size(); ++i)
        if (lines[i].find('=') != std::string::npos)
            entries.push_back(i);
    if (entries.empty()) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, "app1=" + value);
    } else {
        std::string& line =
            lines[entries[static_cast<size_t>(rng.Below(static_cast<int>(entries.size())))]];
        line = line.substr(0, line.find('=') + 1) + value;
    }
    std::string list;
    for (size_t i = 0; i < lines.size(); ++i)
        list += lines[i] + (i + 1 < lines.size() || lastLineEnd ? "\n" : "");
    c->listTemplate = list;
}

// Puts the kit folder where Ferrwind.exe has a path of 258 to 261 characters, one and two
// either side of the 259 by which a program can be started and its list opened, in one case of
// eight that the main stream left unpadded: an off-by-one in a path limit meets such a case in
// every seed.
void AddLauncherPathsAtTheLimit(Rng& rng, Case* c)
{
    if (c->launcherPathLength != 0 || !rng.Chance(12))
        return;
    c->launcherPathLength = rng.Between(258, 261);
    c->kitName = L"kit";
    for (const char* kind : {"blank-kit", "double-byte-kit", "accented-kit", "approximated-kit"})
        c->kinds.erase(kind);
    c->kinds.insert("kit-path-length");
    c->kinds.insert("launcher-path-at-the-limit");
    if (c->launcherPathLength >= 260)
        c->kinds.insert("kit-path-limit");
}

// Puts `log` in place of the log that case `c` had, as the last of its options.
void ReplaceLog(Case* c, const std::string& log)
{
    const size_t first = c->options.find("/LOG=");
    std::string options = c->options.substr(0, first);
    while (!options.empty() && options.back() == ' ')
        options.pop_back();
    c->options = options + (options.empty() ? "" : " ") + log;
    for (const char* kind : {"log-relative", "log-absolute", "log-existing", "log-folder",
                             "log-empty", "log-repeated", "log-missing-folder"})
        c->kinds.erase(kind);
}

// A launcher renamed in the kit, and logs named as the kit's files: the kit's programs, the
// launcher by its own name in other letter cases and with trailing dots, and "NAME:stream" of
// the kit's files. Drawn from a number stream of their own, so that the rest of the case is
// what the seed made before, and never in a case of a kind that once disagreed, which stays
// as it was found.
void AddKitNameCases(Case* c)
{
    for (const std::string& kind : kOnceOpenKinds)
        if (c->kinds.count(kind) != 0)
            return;
    Rng rng{c->seed ^ 0x6A09E667F3BCC909ull};
    if (rng.Chance(15)) {
        const std::vector<std::pair<std::string, std::wstring>> names = {
            {"launcher-renamed", L"Setup.exe"},
            {"launcher-renamed", L"HF3.exe"},
            {"launcher-renamed", L"QX602-HF3-Setup.exe"},
        };
        c->launcherName = Pick(rng, c, names);
        // A folder where the list's path (that of Ferrwind.exe) is near its limit, while the
        // renamed launcher's own path is shorter or longer.
        if (rng.Chance(35)) {
            static const int lengths[] = {258, 259, 260, 261};
            c->launcherPathLength = lengths[rng.Below(4)];
            c->kitName = L"kit";
            for (const char* kind :
                 {"blank-kit", "double-byte-kit", "accented-kit", "approximated-kit"})
                c->kinds.erase(kind);
            c->kinds.insert("kit-path-length");
        }
        // kitcheck.exe beside a shorter launcher might not start where the launcher does.
        if (c->launcherPathLength > 0)
            c->checkFromKit = false;
    }
    if (!rng.Chance(15))
        return;
    const std::string own = Narrow(c->launcherName);
    const std::vector<std::pair<std::string, std::string>> logs = {
        {"log-kit-program", "/LOG=kitcheck.exe"},
        {"log-kit-program", "/LOG=compswitch.exe"},
        {"log-kit-program", "/LOG={K}\\KITCHECK.EXE."},
        {"log-kit-program", "/LOG=" + own},
        {"log-kit-program", "/LOG=" + Upper(own)},
        {"log-kit-program", "/LOG=" + own + "."},
        {"log-kit-program", "/LOG=" + Lower(own) + ".."},
        {"log-kit-program", "/LOG=" + own + ":log"},
        {"log-kit-program", "/LOG=Ferrwind.ini:x"},
        {"log-kit-program", "/LOG=kitcheck.exe:x"},
        {"log-kit-program", "/LOG=\"{K}\\compswitch.exe:x\""},
    };
    const std::string log = Pick(rng, c, logs);
    c->kitPrograms = rng.Chance(75);
    ReplaceLog(c, log);
}

// A log path with a blank that is not quoted after the equals sign, in about one in eight of
// the cases it may change: the launcher writes the part before the blank and ignores the rest, and
// kitcheck must name that part. Drawn from a number stream of its own, so that the rest of the case
// is what the seed made before; never in a case of a kind that once disagreed, nor in a sealed kit
// (a log in the kit folder would be a file added to it).
void AddUnquotedBlankLogs(Case* c)
{
    for (const std::string& kind : kOnceOpenKinds)
        if (c->kinds.count(kind) != 0)
            return;
    Rng rng{c->seed ^ 0xBB67AE8584CAA73Bull};
    if (!c->seal.empty() || !rng.Chance(12))
        return;
    const std::vector<std::pair<std::string, std::string>> logs = {
        {"log-unquoted-blank", "/LOG={S}\\my logs\\run x.log"},
        {"log-unquoted-blank", "\"/LOG={S}\\my logs\\run x.log\""},
        {"log-unquoted-blank", "/LOG=my logs\\run.log"},
    };
    ReplaceLog(c, Pick(rng, c, logs));
}

Case Generate(uint64_t seed)
{
    Case c;
    c.seed = seed;
    Rng rng{seed};

    // The product.
    const int key = rng.Below(100);
    c.productKey = key < 86 ? 1 : key < 91 ? 0 : key < 96 ? 2 : 3;
    const std::vector<std::pair<std::string, DWORD>> types = {
        {"", REG_SZ},       {"", REG_SZ},     {"", REG_SZ},    {"", REG_EXPAND_SZ},
        {"", REG_MULTI_SZ}, {"", REG_BINARY}, {"", REG_DWORD}, {"", REG_QWORD},
    };
    c.type = Pick(rng, &c, types);
    if (c.type == REG_DWORD || c.type == REG_QWORD) {
        c.locationForm = "number";
    } else {
        const int form = rng.Below(100);
        const bool text = c.type != REG_BINARY;
        c.locationForm = form < 62           ? "absolute"
                         : form < 80         ? "relative"
                         : form < 88 && text ? "approximated"
                                             : "absolute-long";
        if (c.locationForm == "absolute-long") {
            c.locationForm = "absolute";
            c.locationLength = rng.Between(245, 263);
            c.kinds.insert("location-length");
        }
        c.trailingSeparator = rng.Chance(25);
        c.terminator = rng.Chance(80);
    }
    // Mostly a release that the launcher accepts, so that its list is walked.
    const std::vector<std::pair<std::string, std::string>> accepted = {{"", "v6_2_0_0"},
                                                                       {"", "v6_2_99_1234"}};
    const std::vector<std::pair<std::string, std::string>> others = {
        {"", "v6_3_0_0"},    {"", "v7_2_0_0"}, {"", "v7_0_0_0"},
        {"", "v6_20_0_0"},   {"", "v6_1_0_0"}, {"", "noversion"},
        {"", "nofixedinfo"}, {"", "notpe"},    {"", ""},
    };
    c.fixture = Pick(rng, &c, rng.Chance(70) ? accepted : others);

    // The kit folder.
    const Approximated approximated = ApproximatedCharacter();
    const std::vector<std::pair<std::string, std::wstring>> names = {
        {"", L"kit"},
        {"", L"kit"},
        {"", L"kit"},
        {"blank-kit", L"hot fix kit"},
        {"double-byte-kit", L"kit\u8868"},
        {"accented-kit", L"kit\u00e9"},
        {"approximated-kit", L"kit" + approximated.character},
    };
    c.kitName = Pick(rng, &c, names);
    if (rng.Chance(12)) {
        const std::vector<std::pair<std::string, int>> lengths = {
            {"", 240},
            {"", 250},
            {"", 256},
            {"", 257},
            {"", 258},
            {"", 259},
            {"kit-path-limit", 260},
            {"kit-path-limit", 261},
            {"kit-path-limit", 262},
        };
        c.launcherPathLength = Pick(rng, &c, lengths);
        c.kitName = L"kit";
        for (const char* kind :
             {"blank-kit", "double-byte-kit", "accented-kit", "approximated-kit"})
            c.kinds.erase(kind);
        c.kinds.insert("kit-path-length");
    }
    c.checkFromKit = rng.Chance(20);
    const bool blankInKit = c.kitName.find(L' ') != std::wstring::npos;

    // The launch list.
    c.listMissing = rng.Chance(5);
    if (c.listMissing)
        c.kinds.insert("list-missing");
    std::string list;
    if (rng.Chance(10))
        list += "; a comment\n[Other]\napp1=launchprobe.exe label=other\n";
    const std::vector<std::pair<std::string, std::string>> sections = {
        {"", "[Ferrowind]"},
        {"", "[Ferrowind]"},
        {"", "[Ferrowind]"},
        {"", "[Ferrowind]"},
        {"", "[Ferrowind]"},
        {"", "[FERROWIND]"},
        {"section-misnamed", "[Ferrwind]"},
    };
    list += Pick(rng, &c, sections) + "\n";
    const int count = rng.Between(0, 6);
    int number = 1;
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) {
        const std::string label = "e" + std::to_string(i + 1);
        std::string keyName = "app" + std::to_string(number);
        if (rng.Chance(8)) {
            keyName = "APP" + std::to_string(number);
            c.kinds.insert("key-case");
        } else if (rng.Chance(5)) {
            keyName = "app0" + std::to_string(number);
            c.kinds.insert("key-not-decimal");
        }
        if (!numbers.empty() && rng.Chance(8)) {
            keyName =
                "app" +
                std::to_string(
                    numbers[static_cast<size_t>(rng.Below(static_cast<int>(numbers.size())))]);
            c.kinds.insert("repeated-key");
        } else {
            numbers.push_back(number);
            number += rng.Chance(10) ? 2 : 1;
            if (number > numbers.back() + 1)
                c.kinds.insert("gap");
        }
        std::string value;
        const int what = rng.Below(100);
        if (what < 6) {
            value = "%@%";
            c.kinds.insert("value-default");
        } else if (what < 11) {
            value = rng.Chance(50) ? "" : "   ";
            c.kinds.insert("value-empty");
        } else if (what < 25) {
            static const int lengths[] = {259, 260, 261, 261, 262, 300};
            value = CommandOfLength(label, static_cast<size_t>(lengths[rng.Below(6)]));
            c.kinds.insert("value-length");
        } else {
            value = Command(rng, &c, label, blankInKit);
        }
        list += keyName + "=" + value + "\n";
    }
    if (rng.Chance(15)) {
        // The last line without its line end.
        if (!list.empty() && list.back() == '\n')
            list.pop_back();
        c.kinds.insert("no-last-line-end");
    }
    c.listTemplate = list;

    // The options.
    std::string options;
    if (rng.Chance(40))
        options += " /EXITONFAIL";
    if (rng.Chance(30))
        options += " /DEBUG";
    // Mostly a log that opens, since it tells the most of what the launcher did.
    const std::vector<std::pair<std::string, std::string>> goodLogs = {
        {"log-relative", "/LOG=hotfix.log"},
        {"log-relative", "/LOG=logs\\hotfix.log"},
        {"log-absolute", "/LOG={S}\\logs\\run.log"},
        {"log-absolute", "/LOG=\"{S}\\my logs\\run x.log\""},
        {"log-existing", "/LOG={S}\\logs\\old.log"},
    };
    const std::vector<std::pair<std::string, std::string>> otherLogs = {
        {"", ""},
        {"", ""},
        {"log-folder", "/LOG={S}\\logs\\folder.log"},
        {"log-empty", "/LOG="},
        {"log-empty", "/LOG=\"\""},
        {"log-repeated", "/LOG={S}\\logs\\one.log /LOG={S}\\logs\\two.log"},
        {"log-missing-folder", "/LOG={S}\\nofolder\\run.log"},
        {"log-device", "/LOG=\\\\.\\NUL"},
        {"log-kit-file", "/LOG=Ferrwind.ini"},
        {"log-kit-file", "/LOG=Ferrwind.exe"},
        {"log-approximated", "/LOG={S}\\logs\\run{A}.log"},
    };
    const std::string log = Pick(rng, &c, rng.Chance(55) ? goodLogs : otherLogs);
    if (!log.empty())
        options += " " + log;
    c.options = options.empty() ? "" : options.substr(1);

    Rng edges{seed ^ kEdgeStream};
    AddBlanksAroundValues(edges, &c);
    AddLauncherPathsAtTheLimit(edges, &c);
    GenerateSeal(&c);
    AddKitNameCases(&c);
    AddUnquotedBlankLogs(&c);
    return c;
}

// ----- Making the case -----

struct Built {
    std::wstring scratch;
    std::wstring cwd;     // where both programs are started from
    std::wstring kit;     // the kit folder
    std::string kitAnsi;  // ... as the ANSI code page writes it
    std::wstring records; // the test command's records
    std::wstring pathDir; // a folder on PATH only
    std::string tail;     // the launcher options after /SILENT /EXITCODE, ANSI
    std::wstring tailWide;
};

void WriteLocation(const Case& c, const Built& b)
{
    if (c.productKey == 0)
        return;
    const View view = c.productKey == 2 ? View::Other : View::Own;
    if (c.productKey == 3) {
        SetProductText(view, "ProductCode", "{00000000-0000-0000-0000-000000000000}");
        return;
    }
    const std::wstring library = L"\\QXUI50.dll";
    auto place = [&](const std::wstring& folder, const std::string& fixture) {
        CreateDirectoryW(Long(folder).c_str(), nullptr);
        if (fixture == "notpe")
            WriteText(folder + library, "not a program file\r\n");
        else if (!fixture.empty())
            CopyTo(Widen(FixturePath(fixture)), folder + library);
    };
    if (c.locationForm == "number") {
        // The bytes up to the first zero name a folder relative to the current directory.
        const char text[8] = {'q', 'x', c.type == REG_DWORD ? '\0' : '6', '\0', 0, 0, 0, 0};
        place(b.cwd + (c.type == REG_DWORD ? L"\\qx" : L"\\qx6"), c.fixture);
        SetProductValue(view, "Location", c.type, text, c.type == REG_DWORD ? 4 : 8);
        return;
    }
    std::wstring folder;
    std::wstring value;
    if (c.locationForm == "approximated") {
        const Approximated approximated = ApproximatedCharacter();
        folder = b.scratch + L"\\prod" + approximated.character;
        place(folder, c.fixture);
        // The folder that the approximated name names holds a library that would pass.
        place(b.scratch + L"\\prod" + Widen(approximated.twinEnding), "v6_2_0_0");
        value = folder + (c.trailingSeparator ? L"\\" : L"");
        SetProductTextW(view, "Location", c.type, value);
        return;
    }
    if (c.locationForm == "relative") {
        folder = b.cwd + L"\\prod";
        place(folder, c.fixture);
        value = std::wstring(L"prod") + (c.trailingSeparator ? L"\\" : L"");
        if (c.seed % 2 == 0) {
            place(b.scratch + L"\\prod", c.fixture);
            value = L"..\\" + value;
        }
    } else {
        folder = b.scratch + L"\\prod";
        const size_t wanted = static_cast<size_t>(c.locationLength) - (c.trailingSeparator ? 1 : 0);
        if (c.locationLength > 0 && wanted > folder.size() + 1) {
            std::wstring pad(wanted - folder.size() - 1, L'p');
            if (pad.size() > 200)
                pad = pad.substr(0, 100) + L"\\" + pad.substr(101);
            CreateDirectoryW(folder.c_str(), nullptr);
            MakeDirs(folder, pad);
            folder += L"\\" + pad;
        }
        place(folder, c.fixture);
        value = folder + (c.trailingSeparator ? L"\\" : L"");
    }
    std::string bytes = Narrow(value);
    if (c.terminator)
        bytes.push_back('\0');
    if (c.type == REG_MULTI_SZ && c.terminator)
        bytes.push_back('\0');
    SetProductValue(view, "Location", c.type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The payload of a sealed kit, with a subfolder and names outside ASCII (U+8868 and U+FF41,
// which code page 932 writes and 1252 does not), then sealed by the tests' own writer and
// changed as the case says; the pin goes into the launcher options.
void SealKit(const Case& c, Built* b)
{
    if (c.seal.empty())
        return;
    MakeDirs(b->kit, L"sub");
    sealkit::WriteBytes(b->kit + L"\\payload.cab", std::string(3000, 'p'));
    sealkit::WriteBytes(b->kit + L"\\sub\\data.txt", "data\n");
    sealkit::WriteBytes(b->kit + L"\\sub\\\u8868\uff41.cab", "named\n");
    std::string pin = sealkit::Seal(b->kit);
    if (c.seal == "byte-changed")
        sealkit::WriteBytes(b->kit + L"\\payload.cab", std::string(2999, 'p') + "q");
    else if (c.seal == "file-added")
        sealkit::WriteBytes(b->kit + L"\\added.cmd", "@echo added\r\n");
    else if (c.seal == "listed-missing")
        DeleteFileW((b->kit + L"\\sub\\data.txt").c_str());
    else if (c.seal == "subfolder-changed")
        sealkit::WriteBytes(b->kit + L"\\sub\\\u8868\uff41.cab", "changed\n");
    else if (c.seal == "sums-changed") {
        sealkit::WriteBytes(b->kit + L"\\payload.cab", "other");
        sealkit::Seal(b->kit);
    } else if (c.seal == "pin-63")
        pin.pop_back();
    else if (c.seal == "pin-65")
        pin += "0";
    else if (c.seal == "pin-not-hex")
        pin[10] = 'x';
    else if (c.seal == "pin-twice")
        pin += " /VERIFY=" + pin;
    b->tailWide += L" /VERIFY=" + Widen(pin);
    b->tail = Narrow(b->tailWide);
}

Built Build(const Case& c, const std::wstring& scratch)
{
    Built b;
    b.scratch = scratch;
    b.cwd = scratch + L"\\cwd";
    MakeDirOrDieW(b.cwd);
    // A launch list where both are started: it must never be read.
    WriteText(b.cwd + L"\\Ferrwind.ini", "[Ferrowind]\napp1=launchprobe.exe label=decoy\n");
    b.records = scratch + L"\\records";
    MakeDirOrDieW(b.records);
    b.pathDir = scratch + L"\\pathdir";
    MakeDirOrDieW(b.pathDir);
    CopyTo(Widen(ExeDir() + "\\launchprobe.exe"), b.pathDir + L"\\pathprobe.exe");
    MakeDirOrDieW(scratch + L"\\logs");
    MakeDirOrDieW(scratch + L"\\my logs");

    WriteLocation(c, b);

    std::wstring name = c.kitName;
    if (c.launcherPathLength > 0) {
        const size_t folder = static_cast<size_t>(c.launcherPathLength) - 13;
        const size_t pad = folder - scratch.size() - 1;
        name = pad > name.size() ? name + std::wstring(pad - name.size(), L'k') : name;
    }
    b.kit = scratch + L"\\" + name;
    CreateDirectoryW(Long(b.kit).c_str(), nullptr);
    b.kitAnsi = Narrow(b.kit);
    CopyTo(Widen(ExeDir() + "\\Ferrwind.exe"), b.kit + L"\\" + c.launcherName);
    if (c.checkFromKit || c.kitPrograms)
        CopyTo(Widen(ExeDir() + "\\kitcheck.exe"), b.kit + L"\\kitcheck.exe");
    if (c.kitPrograms)
        CopyTo(Widen(ExeDir() + "\\compswitch.exe"), b.kit + L"\\compswitch.exe");
    CopyTo(Widen(ExeDir() + "\\launchprobe.exe"), b.kit + L"\\launchprobe.exe");
    MakeDirs(b.kit, L"my tools");
    CopyTo(Widen(ExeDir() + "\\launchprobe.exe"), b.kit + L"\\my tools\\launchprobe.exe");
    WriteText(b.kit + L"\\notaprogram.exe", "not a program\r\n");
    if (c.options.find("logs\\hotfix") != std::string::npos && c.seed % 3 != 0)
        MakeDirs(b.kit, L"logs");
    const std::string listText =
        Fill(c.listTemplate, {{"{K}", b.kitAnsi}, {"{S}", Narrow(scratch)}});
    if (!c.listMissing)
        WriteText(b.kit + L"\\Ferrwind.ini", listText);
    // The folder that the ANSI name of an approximated kit folder names, with a list and the
    // test command of its own: whoever goes there runs that list.
    std::wstring twin = Widen(b.kitAnsi);
    while (!twin.empty() && twin.back() == L'\\')
        twin.pop_back();
    if (twin != b.kit && twin.find(L'?') == std::wstring::npos) {
        CreateDirectoryW(Long(twin).c_str(), nullptr);
        WriteText(twin + L"\\Ferrwind.ini", "[Ferrowind]\napp1=launchprobe.exe label=twin\n");
        CopyTo(Widen(ExeDir() + "\\launchprobe.exe"), twin + L"\\launchprobe.exe");
    }
    if (c.kinds.count("log-existing") != 0)
        WriteText(scratch + L"\\logs\\old.log", kEarlierLine);
    if (c.kinds.count("log-folder") != 0)
        MakeDirOrDieW(scratch + L"\\logs\\folder.log");

    const std::wstring options =
        Widen(Fill(c.options, {{"{S}", Narrow(scratch)}, {"{K}", b.kitAnsi}}));
    b.tailWide = L"/SILENT /EXITCODE" + (options.empty() ? L"" : L" " + options);
    const size_t mark = b.tailWide.find(L"{A}");
    if (mark != std::wstring::npos)
        b.tailWide.replace(mark, 3, ApproximatedCharacter().character);
    b.tail = Narrow(b.tailWide);
    SealKit(c, &b);
    return b;
}

// The file that /LOG= names as the operator wrote it, resolved; empty when none is named.
std::wstring NamedLog(const Built& b)
{
    const size_t first = b.tailWide.find(L"/LOG=");
    if (first == std::wstring::npos || b.tailWide.find(L"/LOG=", first + 1) != std::wstring::npos)
        return std::wstring();
    std::wstring path = b.tailWide.substr(first + 5);
    if (!path.empty() && path[0] == L'"')
        path = path.substr(1, path.find(L'"', 1) - 1);
    else
        path = path.substr(0, path.find(L' '));
    if (path.empty())
        return path;
    const bool full = (path.size() > 2 && path[1] == L':') || path.rfind(L"\\\\", 0) == 0;
    return full ? path : b.kit + L"\\" + path;
}

// The file that the system makes of the full path `path`: its separators as the full path
// has them (a doubled one collapsed), and its name without the trailing dots and blanks that
// the system drops.
std::wstring AsTheSystemNamesIt(const std::wstring& path)
{
    wchar_t full[1024] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), 1024, full, nullptr);
    std::wstring named = length > 0 && length < 1024 ? std::wstring(full, length) : path;
    while (!named.empty() && (named.back() == L'.' || named.back() == L' '))
        named.pop_back();
    return named;
}

// ----- Running both -----

struct Run {
    RunResult result;
    std::string output;
};

Run Start(const std::wstring& commandLine, const Built& b, const std::string& outputFile)
{
    RunOptions options;
    options.directory = b.cwd;
    options.timeoutMs = kRunLimitMs;
    options.outputFile = outputFile;
    Run run;
    run.result = RunProcess(commandLine, options);
    if (!outputFile.empty())
        run.output = ReadFileText(outputFile);
    return run;
}

// A program file as both name it: kitcheck as its search formed the name, the launcher's log
// as the started process names its image (the folder's letter case, the long form). So both
// are compared in their long form and in capitals, as the file system compares names.
std::string SameFile(const std::wstring& path)
{
    constexpr size_t kNameBufferSize = 1024;
    std::wstring name = Long(path);
    std::wstring longForm(kNameBufferSize, L'\0');
    const DWORD length =
        GetLongPathNameW(name.c_str(), &longForm[0], static_cast<DWORD>(longForm.size()));
    if (length > 0 && length < longForm.size())
        name.assign(longForm.c_str(), length);
    if (name.rfind(L"\\\\?\\", 0) == 0)
        name.erase(0, 4);
    if (!name.empty())
        CharUpperBuffW(&name[0], static_cast<DWORD>(name.size()));
    return ToUtf8(name);
}

// Whether the test command that wrote `record` is the image of the one before it, `previous`,
// started for a command line that names no such program. Wine's CreateProcessA takes a
// program that it finds only by a path longer than MAX_PATH (a bare name in a kit folder near
// the path limit) as found, without writing its name, and starts the image whose name is still
// in its buffer: the command before. Windows finds no program there, as kitcheck predicts; such
// a run tells nothing of the launcher on Windows, and is counted instead of compared.
bool StartedThePreviousImage(const proberecords::Record& record,
                             const proberecords::Record& previous)
{
    const std::string image = Lower(record.image);
    if (image.empty() || image != Lower(previous.image))
        return false;
    const std::string program = image.size() > 4 && image.compare(image.size() - 4, 4, ".exe") == 0
                                    ? image.substr(0, image.size() - 4)
                                    : image;
    return Lower(record.commandLine).find(program) == std::string::npos;
}

// A step of the launcher's log for a key of the list, in the terms that both can tell.
std::string LoggedStep(const std::string& key, const std::string& step)
{
    auto starts = [&](const char* text) { return step.rfind(text, 0) == 0; };
    if (starts("command: "))
        return key + " " + step;
    // The started line names the image that the system started.
    if (starts("started: ") && !starts("started: image path unknown"))
        return key + " started: " + SameFile(Widen(step.substr(9)));
    if (starts("ended: "))
        return key + " ended";
    if (starts("not started: "))
        return key + " not started";
    if (starts("not waited for: "))
        return key + " not waited for";
    if (starts("refused: "))
        return key + " refused";
    if (step == "end of list: an empty value")
        return key + " ends: empty";
    if (starts("end of list: no such entry"))
        return key + " ends: no entry or %@%";
    if (starts("end of list: /EXITONFAIL"))
        return key + " ends: /EXITONFAIL";
    return key + " other: " + step;
}

// What the log shows for an entry of kitcheck's report. kitcheck tells four reasons for an
// end where the log has one text; a repeated key, unread in the report, shows in the log as
// its first occurrence, and an unread key not at all.
std::vector<std::string> ExpectedSteps(const json& entry)
{
    const std::string key = Lower(entry.value("key", ""));
    const std::string verdict = entry.value("verdict", "");
    const std::string command =
        entry["command"].is_string() ? Narrow(FromUtf8(entry["command"].get<std::string>())) : "";
    const std::string note = entry["note"].is_string() ? entry["note"].get<std::string>() : "";
    if (verdict == "runs")
        return {key + " command: " + command,
                key + " started: " +
                    SameFile(entry["program"].is_string()
                                 ? FromUtf8(entry["program"].get<std::string>())
                                 : L"<no program>"),
                key + " ended"};
    if (verdict == "fails")
        return {key + " command: " + command, key + " not started"};
    if (verdict == "refused")
        return {key + " refused"};
    if (verdict == "ends") {
        if (note.rfind("/EXITONFAIL", 0) == 0)
            return {key + " ends: /EXITONFAIL"};
        if (note.rfind("empty value", 0) == 0)
            return {key + " ends: empty"};
        return {key + " ends: no entry or %@%"};
    }
    return {};
}

std::string Label(const std::string& command)
{
    const size_t at = command.find("label=");
    return at == std::string::npos
               ? ""
               : command.substr(at + 6, command.find_first_of(" \t\"", at + 6) - at - 6);
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n      " + line;
    return text.empty() ? "\n      (none)" : text;
}

// The case's own folder under the temporary folder, of the same length in every run, so that
// a replay meets the same path lengths: lengths near the limits decide some verdicts.
std::wstring MakeCaseFolder(unsigned index)
{
    wchar_t temp[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH, temp) == 0)
        throw std::runtime_error("no temporary folder");
    wchar_t name[64] = {};
    swprintf(name, 64, L"kit-diff-%08lx-%06u", GetCurrentProcessId(), index % 1000000);
    const std::wstring folder = std::wstring(temp) + name;
    RemoveAll(folder);
    if (!CreateDirectoryW(folder.c_str(), nullptr))
        throw std::runtime_error("cannot create " + Narrow(folder));
    return folder;
}

// How often each outcome came up, to show what a run covered.
std::map<std::string, int> g_covered;

// A text of kitcheck's JSON report as the launcher's log writes it: in the ANSI code page, "?"
// for a character that it lacks (no similar one).
std::string AsLogged(const std::string& utf8)
{
    const std::wstring wide = FromUtf8(utf8);
    std::string text(wide.size() * 2 + 1, '\0');
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(),
                                           static_cast<int>(wide.size()), &text[0],
                                           static_cast<int>(text.size()), "?", nullptr);
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    return text;
}

// The seal in kitcheck's report against the launcher's "seal:" line: none where the launcher
// stops before it (1, 2), else the same verdict and the same first failure.
void CheckSeal(const Case& c, const json& report, long code, bool logRead,
               const std::vector<std::string>& steps, std::vector<std::string>* problems)
{
    if (c.seal.empty())
        return;
    const json& seal = report["seal"];
    if (!seal.is_object()) {
        problems->push_back("kitcheck reports no seal for /VERIFY=");
        return;
    }
    ++g_covered[seal["holds"].is_null()     ? "seal not judged"
                : seal["holds"].get<bool>() ? "seal holds"
                                            : "seal does not hold"];
    if (!logRead)
        return;
    std::vector<std::string> lines;
    for (const std::string& step : steps)
        if (step.rfind("- seal: ", 0) == 0)
            lines.push_back(step);
    std::vector<std::string> expected;
    if (code != 1 && code != 2)
        expected.push_back(seal["holds"].is_boolean() && seal["holds"].get<bool>()
                               ? "holds"
                               : "- seal: does not hold: " +
                                     (seal["fault"].is_string()
                                          ? AsLogged(seal["fault"].get<std::string>())
                                          : std::string("?")) +
                                     "; nothing is run");
    if (expected.size() == 1 && expected[0] == "holds" && lines.size() == 1 &&
        lines[0].rfind("- seal: holds: ", 0) == 0)
        return;
    if (lines != expected)
        problems->push_back("kitcheck's seal, as the log would tell it:" + Joined(expected) +
                            "\n    the launcher's log:" + Joined(lines));
}

// Runs one case; the disagreements into `problems`.
void RunCase(const Case& c, unsigned index, std::vector<std::string>* problems,
             std::string* details)
{
    ClearProductKey();
    const std::wstring scratch = MakeCaseFolder(index);
    struct Cleanup {
        std::wstring scratch;
        ~Cleanup()
        {
            SetEnvironmentVariableA("KIT_PROBE_LOG", nullptr);
            ClearProductKey();
            RemoveAll(scratch);
        }
    } cleanup{scratch};
    const Built b = Build(c, scratch);
    auto problem = [&](const std::string& text) { problems->push_back(text); };

    // The same environment for both: the test command's records and a folder on PATH.
    const std::string records = Narrow(b.records) + "\\probe.log";
    SetEnvironmentVariableA("KIT_PROBE_LOG", records.c_str());
    char oldPath[32768] = {};
    GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
    const std::string path = Narrow(b.pathDir) + ";" + oldPath;
    SetEnvironmentVariableA("PATH", path.c_str());
    struct RestorePath {
        std::string path;
        ~RestorePath()
        {
            SetEnvironmentVariableA("PATH", path.c_str());
        }
    } restorePath{oldPath};

    std::map<std::wstring, std::string> before;
    Tree(scratch, &before);

    // kitcheck, given the launcher's path where it is renamed.
    const std::wstring launcherPath = b.kit + L"\\" + c.launcherName;
    const bool renamed = c.launcherName != L"Ferrwind.exe";
    const std::wstring given = renamed ? launcherPath : b.kit;
    const std::wstring kitcheck =
        c.checkFromKit
            ? L"\"" + b.kit + L"\\kitcheck.exe\" /JSON" + (renamed ? L" \"" + given + L"\"" : L"")
            : L"\"" + Widen(ExeDir()) + L"\\kitcheck.exe\" /JSON \"" + given + L"\"";
    const std::string reportFile = Narrow(scratch) + "\\report.json";
    const Run check = Start(kitcheck + L" -- " + b.tailWide, b, reportFile);
    DeleteFileA(reportFile.c_str());
    *details += "  kitcheck: exit code " + std::to_string(check.result.exitCode) + "\n" +
                check.output + "\n";
    if (!check.result.started && c.checkFromKit) {
        // kitcheck.exe beside Ferrwind.exe has a path of the same length: where the system
        // cannot start the one, it cannot start the other, and neither does anything.
        const Run launcher = Start(L"\"" + launcherPath + L"\" " + b.tailWide, b, "");
        *details += "  kitcheck: not started (error " + std::to_string(check.result.startError) +
                    "); the launcher: " + (launcher.result.started ? "started" : "not started") +
                    "\n";
        if (launcher.result.started)
            problem("kitcheck could not be started from the kit folder (error " +
                    std::to_string(check.result.startError) + "), but the launcher was");
        else
            ++g_covered["neither program started from the kit folder"];
        return;
    }
    if (!check.result.finished) {
        problem(check.result.started ? "kitcheck did not end within the time limit"
                                     : "kitcheck could not be started (error " +
                                           std::to_string(check.result.startError) + ")");
        return;
    }
    json report;
    try {
        report = json::parse(check.output);
    } catch (const std::exception& e) {
        problem(std::string("kitcheck's output is no JSON: ") + e.what());
        return;
    }
    std::map<std::wstring, std::string> afterCheck;
    Tree(scratch, &afterCheck);
    for (const auto& [file, state] : afterCheck)
        if (before.count(file) == 0 || before[file] != state)
            problem("kitcheck wrote " + ToUtf8(file));

    // The launcher.
    const Run launched = Start(L"\"" + launcherPath + L"\" " + b.tailWide, b, "");
    *details += "  launcher: " + std::string(launched.result.started ? "" : "not started, ") +
                "exit code " + std::to_string(launched.result.exitCode) + "\n";
    if (launched.result.started && !launched.result.finished) {
        problem("the launcher did not end within the time limit");
        return;
    }
    const std::vector<proberecords::Record> ran = proberecords::Read(records);
    std::vector<std::string> ranLabels;
    for (const proberecords::Record& r : ran)
        ranLabels.push_back(r.label);
    for (size_t i = 1; i < ran.size(); ++i)
        if (StartedThePreviousImage(ran[i], ran[i - 1])) {
            *details += "  Wine started " + ran[i].image + " again for \"" + ran[i].commandLine +
                        "\", a command that names no such program\n";
            ++g_covered["Wine started the previous command's image"];
            return;
        }

    // What kitcheck said.
    const json& list = report["launchList"];
    const bool accepts = report["product"]["ferrwind"].value("accepts", false);
    const json& predicted = report["launcherExitCode"];
    const long code = predicted.is_object() ? predicted.value("code", -1L) : -1L;
    const bool folderUsable = list["kitFolderUnusable"].is_null();
    const json& product = report["product"];
    ++g_covered[accepts                                  ? "release accepted"
                : !product["locationUnusable"].is_null() ? "release refused: Location unusable"
                : product["library"].is_null()           ? "release refused: no library"
                                                         : "release refused: its version"];
    if (code == 2 && folderUsable)
        problem("kitcheck predicts 2 but names no reason in launchList.kitFolderUnusable");

    // 1. The exit code. A launcher that the system cannot even start uses no folder: that
    // is 2, as for a folder that it cannot use.
    const long answered = launched.result.started ? static_cast<long>(launched.result.exitCode) : 2;
    ++g_covered["exit code " + std::to_string(answered)];
    if (code != answered)
        problem("kitcheck predicts exit code " + std::to_string(code) + ", the launcher answered " +
                (launched.result.started ? std::to_string(answered)
                                         : "nothing: it could not be started (error " +
                                               std::to_string(launched.result.startError) + ")"));

    // 2. The log: kitcheck names the file that the launcher writes, the file named on the
    // command line, and nothing else changes but the test command's records.
    const json& log = list["log"];
    const bool logOpens = log.is_object() && log.value("opens", false);
    const std::wstring logNamed =
        log.is_object() && log["path"].is_string() ? FromUtf8(log["path"].get<std::string>()) : L"";
    const std::wstring intended = NamedLog(b);
    // The log is never a file of the kit: a log into the launch list changes what runs.
    for (const std::wstring& own :
         {std::wstring(L"\\Ferrwind.ini"), std::wstring(L"\\Ferrwind.exe"), L"\\" + c.launcherName,
          std::wstring(L"\\kitcheck.exe"), std::wstring(L"\\compswitch.exe")})
        if (logOpens && lstrcmpiW(AsTheSystemNamesIt(logNamed).c_str(), (b.kit + own).c_str()) == 0)
            problem("kitcheck lets the launcher write its log into " + ToUtf8(logNamed));
    if (logOpens && logNamed != intended)
        problem("kitcheck names the log " + ToUtf8(logNamed) + ", the command line names " +
                ToUtf8(intended));
    std::map<std::wstring, std::string> after;
    Tree(scratch, &after);
    std::vector<std::wstring> written;
    for (const auto& [file, state] : after)
        if ((afterCheck.count(file) == 0 || afterCheck[file] != state) &&
            file.rfind(b.records + L"\\", 0) != 0)
            written.push_back(file);
    for (const auto& [file, state] : afterCheck)
        if (after.count(file) == 0)
            written.push_back(file + L" (removed)");
    const std::vector<std::wstring> expectedWritten =
        logOpens && launched.result.started
            ? std::vector<std::wstring>{AsTheSystemNamesIt(logNamed)}
            : std::vector<std::wstring>{};
    if (written != expectedWritten) {
        std::string text;
        for (const std::wstring& file : written)
            text += " " + ToUtf8(file);
        problem("the launcher wrote:" + (text.empty() ? std::string(" nothing") : text) +
                "; kitcheck expects " +
                (expectedWritten.empty() ? "nothing" : "the log " + ToUtf8(logNamed) + " only"));
    }
    std::vector<std::string> steps;
    bool logRead = false;
    if (logOpens && launched.result.started && written == expectedWritten) {
        logRead = true;
        // The lines of this run only, after what an existing log held before.
        std::string text = ReadText(logNamed);
        const std::string earlier = c.kinds.count("log-existing") != 0 ? kEarlierLine : "";
        if (text.rfind(earlier, 0) != 0)
            problem("the launcher did not append to the log: it begins " + text.substr(0, 40));
        const std::string logFile = Narrow(b.records) + "\\log-copy.txt";
        WriteFileText(logFile, text.substr(text.rfind(earlier, 0) == 0 ? earlier.size() : 0));
        for (const std::string& step : StepLog(logFile))
            steps.push_back(step);
        *details += "  the launcher's log:" + Joined(steps) + "\n";
        ++g_covered["a log read"];
    }

    // 3. The release verdict: the log's release line, or whether anything ran.
    std::string releaseLine;
    for (const std::string& step : steps)
        if (step.rfind("- release: ", 0) == 0)
            releaseLine = step;
    if (logRead) {
        const std::string accepted = "; accepted";
        const bool loggedAccepted = releaseLine.size() > accepted.size() &&
                                    releaseLine.compare(releaseLine.size() - accepted.size(),
                                                        accepted.size(), accepted) == 0;
        if (releaseLine.empty())
            problem("the log has no release line");
        else if (loggedAccepted != accepts)
            problem(std::string("kitcheck: the launcher ") + (accepts ? "accepts" : "refuses") +
                    " the release; the log: " + releaseLine);
    }
    CheckSeal(c, report, code, logRead, steps, problems);
    if (!accepts || !folderUsable || code == 2 || code == 6) {
        if (!ran.empty())
            problem("kitcheck: nothing runs; the test command ran:" + Joined(ranLabels));
        return;
    }

    // 4. Each entry: what ran, from the test command's records, and what the launcher did for
    // each key, from its log.
    std::vector<std::string> expectedSteps;
    std::vector<std::string> runsLabels;
    for (const json& entry : list["entries"]) {
        ++g_covered["entry " + entry.value("verdict", "")];
        for (const std::string& step : ExpectedSteps(entry))
            expectedSteps.push_back(step);
        if (entry.value("verdict", "") == "runs")
            runsLabels.push_back(Label(entry["command"].get<std::string>()));
    }
    if (ranLabels != runsLabels)
        problem("kitcheck: these run (by label):" + Joined(runsLabels) +
                "\n    the test command ran:" + Joined(ranLabels));
    if (logRead) {
        std::vector<std::string> loggedSteps;
        for (const std::string& step : steps) {
            const size_t blank = step.find(' ');
            const std::string key = step.substr(0, blank);
            if (key != "-")
                loggedSteps.push_back(LoggedStep(key, step.substr(blank + 1)));
        }
        if (loggedSteps != expectedSteps)
            problem("kitcheck's entries, as the log would tell them:" + Joined(expectedSteps) +
                    "\n    the launcher's log:" + Joined(loggedSteps));
    }
}

// ----- The cases of this test -----

uint64_t RunSeed()
{
    const std::string given = EnvText("KIT_DIFF_SEED");
    if (!given.empty())
        return std::strtoull(given.c_str(), nullptr, 0);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    Rng mix{static_cast<uint64_t>(counter.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^
            GetTickCount()};
    return mix.Next() >> 16; // short enough to type
}

unsigned EnvNumber(const char* name, unsigned otherwise)
{
    const std::string text = EnvText(name);
    return text.empty() ? otherwise
                        : static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

// Makes and runs case `index` of `seed`; the problems found, with what each program said.
std::vector<std::string> RunOne(const Case& c, unsigned index, std::string* details)
{
    std::vector<std::string> problems;
    try {
        RunCase(c, index, &problems, details);
    } catch (const std::exception& e) {
        problems.push_back(std::string("the case could not be made: ") + e.what());
    }
    return problems;
}

std::string FailureText(uint64_t seed, unsigned index, const Case& c,
                        const std::vector<std::string>& problems, const std::string& details,
                        const std::string& testName)
{
    std::string text = "case " + std::to_string(index) + " of seed " + std::to_string(seed) + ":";
    for (const std::string& p : problems)
        text += "\n  - " + p;
    return text + "\nreplay: KIT_DIFF_SEED=" + std::to_string(seed) +
           " KIT_DIFF_CASE=" + std::to_string(index) + " bash tools/test.sh -R '^" + testName +
           "$'\nthe machine and the kit:\n" + Describe(c) + "what each said:\n" + details;
}

std::string OnceOpenKindsOf(const Case& c)
{
    std::string open;
    for (const std::string& kind : kOnceOpenKinds)
        if (c.kinds.count(kind) != 0)
            open += (open.empty() ? "" : "+") + kind;
    return open;
}

TEST(KitcheckDifferential, PredictsWhatTheLauncherDoes)
{
    const uint64_t seed = RunSeed();
    const unsigned cases = EnvNumber("KIT_DIFF_CASES", kDefaultCases);
    const unsigned shard = EnvNumber("KIT_DIFF_SHARD", 0);
    const unsigned shards = std::max(1u, EnvNumber("KIT_DIFF_SHARDS", 1));
    const std::string single = EnvText("KIT_DIFF_CASE");
    unsigned first = cases * shard / shards;
    unsigned last = cases * (shard + 1) / shards;
    if (!single.empty()) {
        first = static_cast<unsigned>(std::strtoul(single.c_str(), nullptr, 10));
        last = first + 1;
    }
    const std::string testName =
        "kitcheck_differential." + std::to_string(shard) + ".cp" + std::to_string(ExpectedAcp());
    std::printf("kitcheck_differential: seed %llu, cases %u to %u of %u\n",
                static_cast<unsigned long long>(seed), first, last - 1, cases);
    std::fflush(stdout);

    int failed = 0;
    std::map<std::string, std::string> failedByKind;
    const DWORD started = GetTickCount();
    for (unsigned index = first; index < last; ++index) {
        const Case c = Generate(CaseSeed(seed, index));
        for (const std::string& kind : kOnceOpenKinds)
            if (c.kinds.count(kind) != 0)
                ++g_covered["made " + kind];
        for (const char* kind :
             {"quoted-blank-default", "launcher-path-at-the-limit", "log-unquoted-blank"})
            if (c.kinds.count(kind) != 0)
                ++g_covered["made " + std::string(kind)];
        std::string details;
        const std::vector<std::string> problems = RunOne(c, index, &details);
        if (problems.empty())
            continue;
        ++failed;
        const std::string open = OnceOpenKindsOf(c);
        failedByKind[open.empty() ? "none of the once-open kinds" : open] +=
            " " + std::to_string(index);
        if (failed <= kShownFailures)
            ADD_FAILURE() << FailureText(seed, index, c, problems, details, testName);
    }
    const DWORD spent = GetTickCount() - started;
    std::printf("kitcheck_differential: %u cases in %lu ms (%lu ms each)\n", last - first, spent,
                last > first ? spent / (last - first) : 0);
    std::string covered;
    for (const auto& [what, count] : g_covered)
        covered += "; " + what + ": " + std::to_string(count);
    std::printf("kitcheck_differential: covered%s\n", covered.c_str() + 1);
    for (const auto& [kinds, indexes] : failedByKind)
        std::printf("kitcheck_differential: failing cases with %s:%s\n", kinds.c_str(),
                    indexes.c_str());
    if (failed > kShownFailures)
        ADD_FAILURE() << failed - kShownFailures << " more failing cases of seed " << seed;
}

// Generated cases that once found a disagreement, kept for good: each is run in every run
// (by the first shard), with the kind it must still hold, so that a change of the generator
// that loses the case fails here instead of passing quietly.
struct FixedCase {
    uint64_t seed;
    unsigned index;
    const char* kind;
    unsigned acp; // the code page the case was found under; 0 for both
};
const FixedCase kFixedCases[] = {
    {21, 2, "log-kit-file", 0},         // /LOG= into the launch list or the launcher's own file
    {21, 5, "kit-path-limit", 0},       // Ferrwind.exe at a path of 260 characters
    {21, 14, "log-device", 0},          // /LOG=\\.\NUL
    {21, 16, "log-approximated", 1252}, // a log name that code page 1252 writes only approximately
    {21, 250, "log-kit-file", 0},       // /LOG=Ferrwind.ini in a kit without one: it would make it
    {2611, 19, "log-kit-program", 0},   // /LOG=kitcheck.exe beside the launcher: appended to it
    {2611, 34, "log-kit-program", 0},   // /LOG=compswitch.exe beside the launcher
    {2611, 259, "launcher-renamed", 0}, // a renamed launcher's log named as itself, a trailing dot
    {2611, 62, "launcher-renamed", 0},  // a renamed launcher with a path of 265 characters
    {2611, 142, "launcher-renamed", 0}, // a renamed launcher beside a list out of reach, a
                                        // relative log in its folder
};

TEST(KitcheckDifferential, CasesThatOnceDisagreed)
{
    if (EnvNumber("KIT_DIFF_SHARD", 0) != 0 || !EnvText("KIT_DIFF_CASE").empty())
        GTEST_SKIP() << "the first shard runs them";
    const std::string testName = "kitcheck_differential.0.cp" + std::to_string(ExpectedAcp());
    for (const FixedCase& fixed : kFixedCases) {
        if (fixed.acp != 0 && fixed.acp != ExpectedAcp())
            continue;
        const Case c = Generate(CaseSeed(fixed.seed, fixed.index));
        EXPECT_EQ(c.kinds.count(fixed.kind), 1u)
            << "case " << fixed.index << " of seed " << fixed.seed << " no longer makes "
            << fixed.kind << "; it makes:\n"
            << Describe(c);
        std::string details;
        const std::vector<std::string> problems = RunOne(c, fixed.index, &details);
        EXPECT_TRUE(problems.empty())
            << FailureText(fixed.seed, fixed.index, c, problems, details, testName);
    }
}

} // namespace
