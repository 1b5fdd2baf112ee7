// kitcheck.exe end to end: the real program under Wine, in kit folders made for each case,
// its report read back from its standard output. The last test runs Ferrwind.exe in the same
// kits and holds the prediction against what the launcher did.
#include "boxwatch.h"
#include "childprocess.h"
#include "proberecords.h"
#include "snapshot.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Bounds every run: a hang fails the test instead of stopping the run.
constexpr DWORD kRunLimitMs = 60000;

struct Output {
    bool finished = false;
    DWORD exitCode = 0;
    std::string text;
};

// Runs `commandLine` in `directory` with its standard output going to `file`.
Output RunCapturedW(const std::wstring& commandLine, const std::string& directory,
                    const std::string& file)
{
    RunOptions options;
    options.directory = Widen(directory);
    options.timeoutMs = kRunLimitMs;
    options.outputFile = file;
    const RunResult run = RunProcess(commandLine, options);
    if (!run.started)
        ADD_FAILURE() << "cannot start " << Narrow(commandLine) << ", error " << run.startError;
    Output output;
    output.finished = run.finished;
    output.exitCode = run.exitCode;
    output.text = ReadFileText(file);
    return output;
}
Output RunCaptured(const std::string& commandLine, const std::string& directory,
                   const std::string& file)
{
    return RunCapturedW(Widen(commandLine), directory, file);
}

// One line of the launch list in the report: "  key  verdict  text".
struct Entry {
    std::string key;
    std::string verdict;
    std::string text;
};

std::vector<Entry> Entries(const std::string& report)
{
    std::vector<Entry> entries;
    for (const std::string& line : SplitLines(report)) {
        if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ')
            continue;
        std::istringstream words(line);
        Entry e;
        words >> e.key >> e.verdict;
        if (e.verdict != "runs" && e.verdict != "fails" && e.verdict != "refused" &&
            e.verdict != "ends" && e.verdict != "unread")
            continue;
        std::getline(words >> std::ws, e.text);
        entries.push_back(e);
    }
    return entries;
}

// "app1 runs|app2 ends" for the entries of a report.
std::string Verdicts(const std::vector<Entry>& entries)
{
    std::string text;
    for (const Entry& e : entries)
        text += (text.empty() ? "" : "|") + e.key + " " + e.verdict;
    return text;
}

std::vector<std::string> Warnings(const std::string& report)
{
    std::vector<std::string> warnings;
    for (const std::string& line : SplitLines(report))
        if (line.rfind("  - ", 0) == 0)
            warnings.push_back(line.substr(4));
    return warnings;
}

// The value of "  label   value" in the report.
std::string Field(const std::string& report, const std::string& label)
{
    for (const std::string& line : SplitLines(report))
        if (line.rfind("  " + label + " ", 0) == 0)
            return line.substr(line.find_first_not_of(' ', label.size() + 2));
    return "<no field " + label + ">";
}

bool HasWarning(const std::vector<std::string>& warnings, const std::string& part)
{
    for (const std::string& w : warnings)
        if (w.find(part) != std::string::npos)
            return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n    " + line;
    return text;
}

class KitcheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProductKey();
        scratch_ = MakeScratchDir("kitcheck");
        product_ = scratch_ + "\\product";
        InstallProduct(product_, "v6_2_0_0");
        kit_ = scratch_ + "\\kit";
        MakeDirOrDie(kit_);
        probe_ = kit_ + "\\launchprobe.exe";
        CopyFileOrDie(ExeDir() + "\\launchprobe.exe", probe_);
        elsewhere_ = scratch_ + "\\elsewhere";
        MakeDirOrDie(elsewhere_);
        // A launch list where the checker is started from: it must never be read.
        WriteFileText(elsewhere_ + "\\Ferrwind.ini", "[Ferrowind]\napp1=decoy.exe\n");
        log_ = scratch_ + "\\probe.log";
        SetEnvironmentVariableA("KIT_PROBE_LOG", log_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("KIT_PROBE_LOG", nullptr);
        ClearProductKey();
        RemoveTree(scratch_);
    }

    std::string Probe(const std::string& label) const
    {
        return "\"" + probe_ + "\" label=" + label;
    }
    // Writes the list (nullptr: none), "{P}" and "{K}" filled in.
    void WriteList(const char* text) const
    {
        DeleteFileA((kit_ + "\\Ferrwind.ini").c_str());
        if (text != nullptr)
            WriteFileText(kit_ + "\\Ferrwind.ini",
                          Fill(text, {{"{P}", "\"" + probe_ + "\""}, {"{K}", kit_}}));
    }
    // The checker from the build folder, given the kit folder, started from `elsewhere_`.
    Output Check(const std::string& launcherTail = "", const std::string& folder = "")
    {
        const std::string line = "\"" + ExeDir() + "\\kitcheck.exe\" \"" +
                                 (folder.empty() ? kit_ : folder) + "\"" +
                                 (launcherTail.empty() ? "" : " -- " + launcherTail);
        return Checked(line);
    }
    // The same with a launcher tail outside the ANSI code page.
    Output CheckW(const std::wstring& launcherTail)
    {
        Output output = RunCapturedW(L"\"" + Widen(ExeDir() + "\\kitcheck.exe") + L"\" \"" +
                                         Widen(kit_) + L"\" -- " + launcherTail,
                                     elsewhere_, scratch_ + "\\report.txt");
        EXPECT_TRUE(output.finished) << "kitcheck did not end within the time limit";
        return output;
    }
    // The launcher `launcher` with `tail`, started from `elsewhere_`.
    RunResult LaunchW(const std::string& launcher, const std::wstring& tail) const
    {
        RunOptions options;
        options.directory = Widen(elsewhere_);
        options.timeoutMs = kRunLimitMs;
        return RunProcess(L"\"" + Widen(launcher) + L"\" " + tail, options);
    }
    Output Checked(const std::string& commandLine)
    {
        Output output = RunCaptured(commandLine, elsewhere_, scratch_ + "\\report.txt");
        EXPECT_TRUE(output.finished) << "kitcheck did not end within the time limit";
        return output;
    }

    std::string scratch_, product_, kit_, probe_, elsewhere_, log_;
};

TEST_F(KitcheckTest, JudgesTheReleaseWithBothPrograms)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    const std::string folder = scratch_ + "\\other";
    struct Row {
        const char* label;
        const char* fixture; // nullptr: no UI library in the product folder
        int install;         // 1: own registry view, 2: the other one, 0: not registered
        bool launcher;
        bool compswitch;
        const char* fileVersion;
        const char* productVersion;
        DWORD exitCode;
    };
    const Row rows[] = {
        {"release 6.2.0.0", "v6_2_0_0", 1, true, false, "6.2.0.0", "6.2.0.0", 0},
        {"release 6.2.99.1234", "v6_2_99_1234", 1, true, false, "6.2.99.1234", "6.2.99.1234", 0},
        {"file 6.2, product 7.0", "file6_2_product7_0", 1, true, false, "6.2.0.0",
         "7.0.0.0 (differs: only the file version counts)", 0},
        {"release 6.3", "v6_3_0_0", 1, false, false, "6.3.0.0", "6.3.0.0", 1},
        {"release 6.20", "v6_20_0_0", 1, false, false, "6.20.0.0", "6.20.0.0", 1},
        {"product 6.2, file 6.3", "product6_2_file6_3", 1, false, false, "6.3.0.0",
         "6.2.0.0 (differs: only the file version counts)", 1},
        {"release 7.10.3.1", "v7_10_3_1", 1, false, true, "7.10.3.1", "7.10.3.1", 1},
        {"no version resource", "noversion", 1, false, false,
         "(none: the file has no fixed version information)", nullptr, 1},
        {"UI library missing", nullptr, 1, false, false, nullptr, nullptr, 1},
        {"not registered", "v6_2_0_0", 0, false, false, nullptr, nullptr, 1},
        {"registered in the other view only", "v6_2_0_0", 2, false, false, nullptr, nullptr, 1},
    };
    for (const Row& row : rows) {
        ClearProductKey();
        RemoveTree(folder);
        MakeDirOrDie(folder);
        if (row.fixture != nullptr)
            CopyFileOrDie(FixturePath(row.fixture), folder + "\\QXUI50.dll");
        if (row.install != 0)
            SetProductText(row.install == 1 ? View::Own : View::Other, "Location", folder);

        const Output out = Check();
        const std::string& r = out.text;
        EXPECT_EQ(out.exitCode, row.exitCode) << row.label << "\n" << r;
        EXPECT_EQ(Field(r, "Ferrwind").rfind(row.launcher ? "accepts" : "refuses", 0), 0u)
            << row.label << "\n"
            << r;
        EXPECT_EQ(Field(r, "compswitch").rfind(row.compswitch ? "accepts" : "refuses", 0), 0u)
            << row.label << "\n"
            << r;
#ifdef _WIN64
        EXPECT_EQ(Field(r, "Registry view").rfind("64-bit", 0), 0u) << row.label;
#else
        EXPECT_EQ(Field(r, "Registry view").rfind("32-bit, WOW6432Node", 0), 0u) << row.label;
#endif
        if (row.install == 1) {
            EXPECT_EQ(Field(r, "Location"), folder) << row.label;
            if (row.fixture != nullptr) {
                EXPECT_EQ(Field(r, "UI library"), folder + "\\QXUI50.dll") << row.label;
                EXPECT_EQ(Field(r, "Short path"), ShortPathOf(folder + "\\QXUI50.dll"))
                    << row.label;
            } else {
                EXPECT_EQ(Field(r, "UI library"), "(QXUI50.dll not found in the Location folder)")
                    << row.label;
            }
        } else {
            EXPECT_EQ(Field(r, "Location"), "not read: no product key in this view") << row.label;
        }
        EXPECT_EQ(HasWarning(Warnings(r), "registry view only"), row.install == 2)
            << row.label << Joined(Warnings(r));
        if (row.fileVersion != nullptr)
            EXPECT_EQ(Field(r, "File version"), row.fileVersion) << row.label;
        if (row.productVersion != nullptr)
            EXPECT_EQ(Field(r, "Product version"), row.productVersion) << row.label;
        // The list is reported whatever the release.
        EXPECT_EQ(Verdicts(Entries(r)), "app1 runs|app2 ends") << row.label << "\n" << r;
    }
}

TEST_F(KitcheckTest, WalksTheLaunchListAsTheLauncherReadsIt)
{
    MakeDirOrDie(kit_ + "\\my tools");
    CopyFileOrDie(probe_, kit_ + "\\my tools\\launchprobe.exe");
    const std::string at260 =
        "[Ferrowind]\napp1={P} label=a pad=" + std::string(260 - probe_.size() - 2 - 13, 'x') +
        "\n";
    const std::string at261 =
        "[Ferrowind]\napp1={P} label=a pad=" + std::string(261 - probe_.size() - 2 - 13, 'x') +
        "\napp2={P}\n";
    struct Row {
        const char* label;
        std::string tail;
        const char* list; // nullptr: no list file
        const char* verdicts;
        DWORD exitCode;
        std::vector<std::string> warnings; // a part of each warning expected, in any order
        const char* extra = nullptr;       // a copy of the probe put into the kit for the row
    };
    // More entries than the numbers kitcheck once kept track of, the last of them repeated.
    std::string many = "[Ferrowind]\n";
    std::string manyVerdicts;
    constexpr int kMany = 4097;
    for (int i = 1; i <= kMany; ++i) {
        many += "app" + std::to_string(i) + "={P}\n";
        manyVerdicts += "app" + std::to_string(i) + " runs|";
    }
    many += "APP" + std::to_string(kMany) + "={P} label=again\n";
    manyVerdicts +=
        "app" + std::to_string(kMany + 1) + " ends|APP" + std::to_string(kMany) + " unread";
    const std::string manyWarning = "APP" + std::to_string(kMany) + " appears more than once";
    const Row rows[] = {
        {"no list file", "", nullptr, "app1 ends", 2, {}},
        {"a repeated key",
         "",
         "[Ferrowind]\napp1={P} label=a\napp2={P} label=b\nApp1={P} label=c\n",
         "app1 runs|app2 runs|app3 ends|App1 unread",
         2,
         {"App1 appears more than once: the launcher reads the first"}},
        {"a repeated key after more than 4096 entries",
         "",
         many.c_str(),
         manyVerdicts.c_str(),
         2,
         {manyWarning}},
        {"a section named like the program",
         "",
         "[Ferrwind]\napp1={P}\n",
         "app1 ends",
         2,
         {"section [Ferrwind] is never read"}},
        {"two commands",
         "",
         "[Ferrowind]\napp1={P} label=a\napp2={P} label=b\n",
         "app1 runs|app2 runs|app3 ends",
         0,
         {}},
        {"a gap",
         "",
         "[Ferrowind]\napp1={P} label=a\napp2={P} label=b\napp4={P} label=d\n",
         "app1 runs|app2 runs|app3 ends|app4 unread",
         2,
         {"app4 is never read"}},
        {"a leading zero",
         "",
         "[Ferrowind]\napp01={P}\n",
         "app1 ends|app01 unread",
         2,
         {"app01 is never read"}},
        {"keys in other letter case are read",
         "",
         "[FERROWIND]\nAPP1={P} label=a\n",
         "app1 runs|app2 ends",
         0,
         {}},
        {"an empty first entry",
         "",
         "[Ferrowind]\napp1=\napp2={P}\n",
         "app1 ends|app2 unread",
         2,
         {"app2 is never read"}},
        {"a value of %@%",
         "",
         "[Ferrowind]\napp1={P} label=a\napp2=%@%\napp3={P}\n",
         "app1 runs|app2 ends|app3 unread",
         2,
         {"app3 is never read"}},
        {"260 characters run", "", at260.c_str(), "app1 runs|app2 ends", 0, {}},
        {"261 characters are refused",
         "",
         at261.c_str(),
         "app1 refused|app2 runs|app3 ends",
         2,
         {}},
        {"a refused entry ends the list in exit-on-failure mode",
         "/EXITONFAIL",
         at261.c_str(),
         "app1 refused|app1 ends|app2 unread",
         2,
         {"app2 is never read"}},
        {"a missing program",
         "",
         "[Ferrowind]\napp1=missing-program.exe\napp2={P}\n",
         "app1 fails|app2 runs|app3 ends",
         2,
         {"finds no program \"missing-program.exe\""}},
        {"a missing program in exit-on-failure mode",
         "x/EXITONFAILURE",
         "[Ferrowind]\napp1=missing-program.exe\napp2={P}\n",
         "app1 fails|app1 ends|app2 unread",
         2,
         {"finds no program", "app2 is never read"}},
        {"a file that is no program",
         "",
         "[Ferrowind]\napp1=Ferrwind.ini\n",
         "app1 fails|app2 ends",
         2,
         {"is no program that the system starts"}},
        {"a program found without its .exe",
         "",
         "[Ferrowind]\napp1=launchprobe label=a\n",
         "app1 runs|app2 ends",
         0,
         {}},
        {"an unquoted path with a blank",
         "",
         "[Ferrowind]\napp1={K}\\my tools\\launchprobe.exe label=u\n",
         "app1 runs|app2 ends",
         2,
         {"holds a blank and is not quoted"}},
        {"a shorter name that exists runs instead",
         "",
         "[Ferrowind]\napp1={K}\\my tools\\launchprobe.exe label=u\n",
         "app1 runs|app2 ends",
         2,
         {"my\", not \""},
         "my.exe"},
        {"an argument with a path is no unquoted blank",
         "",
         "[Ferrowind]\napp1={K}\\launchprobe.exe tools\\launchprobe.exe\n",
         "app1 runs|app2 ends",
         0,
         {}},
        {"lower-case options turn nothing on",
         "/debug /exitonfail",
         "[Ferrowind]\napp1=missing-program.exe\napp2={P}\n",
         "app1 fails|app2 runs|app3 ends",
         2,
         {"finds no program"}},
        {"/DEBUG waits for a user",
         "/DEBUG",
         "[Ferrowind]\napp1={P}\n",
         "app1 runs|app2 ends",
         2,
         {"/DEBUG: every step waits for OK"}},
    };
    for (const Row& row : rows) {
        WriteList(row.list);
        if (row.extra != nullptr)
            CopyFileOrDie(probe_, kit_ + "\\" + row.extra);
        const Output out = Check(row.tail);
        if (row.extra != nullptr)
            DeleteFileA((kit_ + "\\" + row.extra).c_str());
        EXPECT_EQ(Verdicts(Entries(out.text)), row.verdicts) << row.label << "\n" << out.text;
        EXPECT_EQ(out.exitCode, row.exitCode) << row.label << "\n" << out.text;
        const std::vector<std::string> warnings = Warnings(out.text);
        EXPECT_EQ(warnings.size(), row.warnings.size()) << row.label << Joined(warnings);
        for (const std::string& part : row.warnings)
            EXPECT_TRUE(HasWarning(warnings, part))
                << row.label << ": " << part << Joined(warnings);
    }
    EXPECT_EQ(ReadFileText(log_), "") << "a command ran";
}

// A launch list whose key names, each with its terminator, come to `namesBytes` in all:
// app1 to app`entries` (commands), keys that are no launch-list keys to fill, and last
// `repeat`, a second key of an entry that the walk reads. The keys in the order of the file.
struct LongList {
    std::string text;
    std::vector<std::string> keys;
};
LongList MakeLongList(int entries, size_t namesBytes, const std::string& repeat)
{
    LongList list;
    list.text = "[Ferrowind]\n";
    size_t used = repeat.size() + 1;
    for (int i = 1; i <= entries; ++i) {
        list.keys.push_back("app" + std::to_string(i));
        list.text += list.keys.back() + "={P}\n";
        used += list.keys.back().size() + 1;
    }
    for (int i = 0; used < namesBytes; ++i) {
        const size_t remaining = namesBytes - used;
        const size_t bytes = remaining > 210 ? 201 : remaining;
        std::string key = "pad" + std::to_string(100000 + i);
        if (bytes < key.size() + 1)
            ADD_FAILURE() << "no filler key of " << bytes << " bytes";
        key.resize(bytes - 1, 'x');
        list.keys.push_back(key);
        list.text += key + "=x\n";
        used += bytes;
    }
    list.keys.push_back(repeat);
    list.text += repeat + "={P} label=again\n";
    return list;
}

// kitcheck judges every key name of the section: past its first buffer of names (32 KiB) it
// reads them into a larger one, as far as a ceiling of 1 MiB, so that a repeated key far down
// the list is found, and it never reports a piece of a name that a full buffer cut short as a
// key. Past the ceiling it says how many keys it judged and that the rest are not, in JSON as
// well, and reports only keys that are in the file.
TEST_F(KitcheckTest, JudgesEveryKeyNameOfALongList)
{
    constexpr size_t kFirstBuffer = 32768;
    constexpr size_t kCeiling = 1048576;
    struct Row {
        const char* label;
        int entries;
        size_t namesBytes; // 0: only the entries and the repeat
        std::string repeat;
        bool judgedAll;
    };
    const Row rows[] = {
        {"a few entries", 3, 0, "APP2", true},
        {"names one byte short of the first buffer", 3, kFirstBuffer - 2, "APP1", true},
        {"names and the list's end filling the first buffer", 3, kFirstBuffer - 1, "APP1", true},
        {"names one byte past the first buffer", 3, kFirstBuffer, "APP1", true},
        {"5,200 entries, the last repeated at the end", 5200, 0, "APP5199", true},
        {"names past the ceiling, the repeat behind it", 1, kCeiling + 4096, "APP1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const LongList list = MakeLongList(row.entries, row.namesBytes, row.repeat);
        WriteList(list.text.c_str());
        const Output out = Check();
        const Output json = Checked("\"" + ExeDir() + "\\kitcheck.exe\" /JSON \"" + kit_ + "\"");
        const std::vector<Entry> entries = Entries(out.text);
        const std::vector<std::string> warnings = Warnings(out.text);
        const std::string repeated = row.repeat + " appears more than once";
        EXPECT_EQ(HasWarning(warnings, repeated), row.judgedAll) << Joined(warnings);

        // The unread keys are the file's own, in its order: the keys behind the entries up to
        // the last one judged.
        std::vector<std::string> unread;
        for (const Entry& e : entries)
            if (e.verdict == "unread")
                unread.push_back(e.key);
        const std::vector<std::string> behind(list.keys.begin() + row.entries, list.keys.end());
        ASSERT_LE(unread.size(), behind.size());
        EXPECT_TRUE(std::equal(unread.begin(), unread.end(), behind.begin()))
            << "first unread " << (unread.empty() ? "" : unread.front()) << ", last "
            << (unread.empty() ? "" : unread.back());
        const std::string cut = "kitcheck reads (1048576 bytes of them): the first ";
        if (row.judgedAll) {
            EXPECT_EQ(unread.size(), behind.size());
            EXPECT_FALSE(HasWarning(warnings, cut)) << Joined(warnings);
            continue;
        }
        // Past the ceiling: the count of keys judged, within one of what fits into it.
        const std::string warning = "the list file holds more key names than " + cut +
                                    std::to_string(row.entries + unread.size()) +
                                    " are judged, the rest are not";
        EXPECT_TRUE(HasWarning(warnings, warning)) << warning << Joined(warnings);
        EXPECT_NE(json.text.find(warning), std::string::npos) << warning;
        const size_t fits = (kCeiling - 2 - (row.entries * 5)) / 201;
        EXPECT_GE(unread.size() + 1, fits);
        EXPECT_LE(unread.size(), fits);
    }
}

TEST_F(KitcheckTest, ShowsEachCommandAsItWouldBeHandedOn)
{
    const std::vector<std::string> values = {
        "\"" + probe_ + " label=b\"",             // the quotes around the whole value go
        "\"" + Probe("c") + " \"quoted last\"\"", // one more pair keeps both
        Probe("d") + " %PATH% ^& | \"two words\" end",
    };
    const std::string shown[] = {probe_ + " label=b", Probe("c") + " \"quoted last\"", values[2]};
    std::string list = "[Ferrowind]\n";
    for (size_t i = 0; i < values.size(); ++i)
        list += "app" + std::to_string(i + 1) + "=  " + values[i] + "  \n";
    WriteList(list.c_str());
    const Output out = Check();
    const std::vector<Entry> entries = Entries(out.text);
    ASSERT_EQ(Verdicts(entries), "app1 runs|app2 runs|app3 runs|app4 ends") << out.text;
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(entries[i].text, shown[i]) << entries[i].key;
}

TEST_F(KitcheckTest, WarnsOfFileNamesNearTheLaunchList)
{
    struct Row {
        const char* label;
        const char* name;
        bool warned;
        const char* verdicts;
    };
    const Row rows[] = {
        {"the section's name", "Ferrowind.ini", true, "app1 ends"},
        {"a hidden .txt", "Ferrwind.ini.txt", true, "app1 ends"},
        {"one letter short", "Ferrwind.in", true, "app1 ends"},
        {"the launch list in other letter case", "FERRWIND.INI", false, "app1 fails|app2 ends"},
        {"an unrelated file", "setup.ini", false, "app1 ends"},
    };
    for (const Row& row : rows) {
        WriteList(nullptr);
        WriteFileText(kit_ + "\\" + row.name, "[Ferrowind]\napp1=x\n");
        const Output out = Check();
        DeleteFileA((kit_ + "\\" + row.name).c_str());
        EXPECT_EQ(HasWarning(Warnings(out.text), std::string("the file ") + row.name), row.warned)
            << row.label << Joined(Warnings(out.text));
        EXPECT_EQ(Verdicts(Entries(out.text)), row.verdicts) << row.label;
    }
}

TEST_F(KitcheckTest, ReadsTheKitFolderItWasToldOrItsOwn)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    CopyFileOrDie(ExeDir() + "\\kitcheck.exe", kit_ + "\\kitcheck.exe");
    std::vector<std::string> folders = {kit_};
    if (IsDoubleByteRun()) {
        // A folder name whose last second byte is a backslash.
        const std::string wide = scratch_ + "\\kit" + kHyo;
        MakeDirOrDie(wide);
        CopyFileOrDie(kit_ + "\\Ferrwind.ini", wide + "\\Ferrwind.ini");
        CopyFileOrDie(ExeDir() + "\\kitcheck.exe", wide + "\\kitcheck.exe");
        folders.push_back(wide);
    }
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        for (const bool own : {false, true}) {
            const Output out =
                own ? Checked("\"" + folder + "\\kitcheck.exe\"") : Check("", folder);
            EXPECT_EQ(out.exitCode, 0u) << out.text;
            EXPECT_EQ(Field(out.text, "Kit folder"), folder) << (own ? "own" : "given");
            EXPECT_EQ(Verdicts(Entries(out.text)), "app1 runs|app2 ends") << out.text;
        }
    }
}

// A kit folder whose name the ANSI code page writes only approximately: the narrow functions
// name a twin folder with a list of its own. kitcheck, like the launcher, uses neither, and
// says why; both when it checks its own folder and when it is given the folder.
TEST_F(KitcheckTest, NeverReportsTheListOfATwinOfAnApproximatedKitFolder)
{
    const Approximated approximated = ApproximatedCharacter();
    const std::wstring folder = Widen(scratch_) + L"\\Hotfix Kit" + approximated.character;
    MakeDirOrDieW(folder);
    CopyFileOrDieW(Widen(ExeDir() + "\\kitcheck.exe"), folder + L"\\kitcheck.exe");
    WriteFileTextW(folder + L"\\Ferrwind.ini", "[Ferrowind]\napp1=" + Probe("own") + "\n");
    const std::string twin = scratch_ + "\\Hotfix Kit" + approximated.twinEnding;
    MakeDirOrDie(twin);
    WriteFileText(twin + "\\Ferrwind.ini", "[Ferrowind]\napp1=twin.exe\n");

    struct Row {
        const char* label;
        std::wstring commandLine;
        const char* kitFolder;
        const char* why;
    };
    const Row rows[] = {
        {"its own folder", L"\"" + folder + L"\\kitcheck.exe\"", "(the folder of kitcheck.exe)",
         "cannot be used: its name holds a character that the ANSI code page writes only "
         "approximately"},
        {"the folder given", Widen("\"" + ExeDir() + "\\kitcheck.exe\" \"") + folder + L"\"",
         nullptr,
         "cannot be used: the command line holds a character that the ANSI code page writes "
         "only approximately"},
    };
    for (const Row& row : rows) {
        const std::string file = scratch_ + "\\report.txt";
        RunOptions options;
        options.directory = Widen(elsewhere_);
        options.timeoutMs = kRunLimitMs;
        options.outputFile = file;
        const RunResult run = RunProcess(row.commandLine, options);
        ASSERT_TRUE(run.started) << row.label << ", error " << run.startError;
        EXPECT_TRUE(run.finished) << row.label;
        const std::string report = ReadFileText(file);
        EXPECT_EQ(run.exitCode, 2u) << row.label << "\n" << report;
        if (row.kitFolder != nullptr)
            EXPECT_EQ(Field(report, "Kit folder"), row.kitFolder) << row.label << "\n" << report;
        EXPECT_NE(report.find(row.why), std::string::npos) << row.label << "\n" << report;
        EXPECT_EQ(Verdicts(Entries(report)), "") << row.label << "\n" << report;
        EXPECT_EQ(report.find("twin.exe"), std::string::npos) << row.label << "\n" << report;
    }
}

// A product folder that the ANSI code page writes only approximately: the twin folder's
// release 6.02 library is neither reported nor judged, and both programs refuse.
TEST_F(KitcheckTest, ReportsWhyAnApproximatedLocationIsNotUsed)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    const Approximated approximated = ApproximatedCharacter();
    const std::wstring real = Widen(scratch_) + L"\\prod" + approximated.character;
    MakeDirOrDieW(real);
    CopyFileOrDieW(Widen(FixturePath("v6_2_0_0")), real + L"\\QXUI50.dll");
    const std::string twin = scratch_ + "\\prod" + approximated.twinEnding;
    MakeDirOrDie(twin);
    CopyFileOrDie(FixturePath("v6_2_0_0"), twin + "\\QXUI50.dll");
    SetProductTextW(View::Own, "Location", REG_SZ, real);

    const Output out = Check();
    const std::string& r = out.text;
    EXPECT_EQ(out.exitCode, 1u) << r;
    EXPECT_EQ(Field(r, "Location")
                  .rfind("not used: the ANSI code page writes the value only "
                         "approximately, as \"" +
                             Narrow(real) + "\"",
                         0),
              0u)
        << r;
    EXPECT_EQ(Field(r, "Ferrwind").rfind("refuses", 0), 0u) << r;
    EXPECT_EQ(Field(r, "compswitch").rfind("refuses", 0), 0u) << r;
    EXPECT_EQ(Field(r, "UI library"), "<no field UI library>") << r;
    EXPECT_EQ(Field(r, "File version"), "<no field File version>") << r;
    EXPECT_EQ(Verdicts(Entries(r)), "app1 runs|app2 ends") << r;
}

// A relative "Location" names the product folder under the current directory, for the
// verdicts and for the versions reported alike, never one beside kitcheck.exe that the DLL
// search path would find first.
TEST_F(KitcheckTest, RelativeLocationIsJudgedAndReportedFromTheCurrentDirectory)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    CopyFileOrDie(ExeDir() + "\\kitcheck.exe", kit_ + "\\kitcheck.exe");
    MakeDirOrDie(kit_ + "\\product");
    CopyFileOrDie(FixturePath("v7_2_0_0"), kit_ + "\\product\\QXUI50.dll");
    MakeDirOrDie(elsewhere_ + "\\product");
    CopyFileOrDie(FixturePath("v6_2_99_1234"), elsewhere_ + "\\product\\QXUI50.dll");
    SetProductText(View::Own, "Location", "product");

    const Output out = Checked("\"" + kit_ + "\\kitcheck.exe\"");
    const std::string& r = out.text;
    EXPECT_EQ(out.exitCode, 0u) << r;
    EXPECT_EQ(Field(r, "File version"), "6.2.99.1234") << r;
    EXPECT_EQ(Field(r, "Ferrwind").rfind("accepts", 0), 0u) << r;
    EXPECT_EQ(Field(r, "compswitch").rfind("refuses", 0), 0u) << r;
}

// Where "Location" finds no library for a reason of its own, the report names it: a library
// path (Location, a separator and QXUI50.dll) too long for the ANSI file functions, with its
// length, and an empty value, for which the programs look in the root folder of the current
// drive, named as seen from where kitcheck runs.
TEST_F(KitcheckTest, TellsWhyALocationFindsNoLibraryWhereItSeems)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    // Folders under the scratch folder whose library path has that many characters.
    const auto folderFor = [&](size_t pathLength) {
        return scratch_ + "\\" + std::string(pathLength - scratch_.size() - 12, 'x');
    };
    const std::string tooLong = folderFor(270);
    const std::string fits = folderFor(259);
    const std::string root = elsewhere_.substr(0, 3);
    const std::string emptyWarning = "Location is empty: the programs look for QXUI50.dll in the "
                                     "root folder of the current drive, which is " +
                                     root + " here";
    struct Row {
        const char* label;
        DWORD type;
        std::string bytes;    // the value as stored
        std::string location; // the "Location" line
        std::string warning;  // a warning expected; empty: none
    };
    const std::string empty = "(empty: the root of the current drive)";
    const Row rows[] = {
        {"a library path of 270 characters", REG_SZ, tooLong + '\0',
         "not used: the UI library's path (Location, a separator and QXUI50.dll) is 270 "
         "characters, longer than the ANSI file functions take; the programs find no library",
         ""},
        {"a library path of 259 characters", REG_SZ, fits + '\0', fits, ""},
        {"empty", REG_SZ, std::string(1, '\0'), empty, emptyWarning},
        {"raw bytes, the first of them zero", REG_BINARY, std::string("\0C:\\x", 5), empty,
         emptyWarning},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        SetProductValue(View::Own, "Location", row.type, row.bytes.data(),
                        static_cast<DWORD>(row.bytes.size()));
        const Output out = Check("/EXITCODE");
        const std::string& r = out.text;
        EXPECT_EQ(out.exitCode, 1u) << r;
        EXPECT_EQ(Field(r, "Location"), row.location) << r;
        EXPECT_EQ(Field(r, "Predicted"), "1: this release is refused") << r;
        const std::vector<std::string> warnings = Warnings(r);
        EXPECT_EQ(HasWarning(warnings, "Location is empty"), !row.warning.empty())
            << Joined(warnings);
        if (!row.warning.empty())
            EXPECT_TRUE(HasWarning(warnings, row.warning)) << Joined(warnings);
    }
}

// At the limit of the ANSI file functions (259 characters, MAX_PATH with its terminator, as
// Windows documents it) kitcheck judges the library path by the programs' own rule, whatever
// the system at hand would open, and names the reason and the length where it finds none.
TEST_F(KitcheckTest, JudgesTheLibraryPathByTheDocumentedLimit)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    for (const LibraryPathRow& row : LibraryPathsAtTheLimit()) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        const std::string root = scratch_ + "\\deep";
        const std::string location = InstallProductAtPathLength(root, row, "v6_2_0_0");
        const Output out = Check("/EXITCODE");
        RemoveTree(root);
        const std::string& r = out.text;
        EXPECT_EQ(out.exitCode, row.found ? 0u : 1u) << r;
        EXPECT_EQ(Field(r, "Location"),
                  row.found ? location
                            : "not used: the UI library's path (Location, a separator and "
                              "QXUI50.dll) is " +
                                  std::to_string(row.length) +
                                  " characters, longer than the ANSI file functions take; the "
                                  "programs find no library")
            << r;
        EXPECT_EQ(Field(r, "Ferrwind").rfind(row.found ? "accepts" : "refuses", 0), 0u) << r;
        EXPECT_EQ(Field(r, "Predicted"), row.found
                                             ? "0: every command started and ended with 0 or 1707"
                                             : "1: this release is refused")
            << r;
    }
}

TEST_F(KitcheckTest, CommandLineErrors)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    const std::string exe = "\"" + ExeDir() + "\\kitcheck.exe\"";
    struct Row {
        const char* label;
        std::string arguments;
        DWORD exitCode;
        const char* firstLine;
    };
    const Row rows[] = {
        {"help", " /?", 0, "kitcheck [KIT-FOLDER] [-- LAUNCHER-OPTIONS]"},
        {"two folders", " \"" + kit_ + "\" other", 2,
         "kitcheck [KIT-FOLDER] [-- LAUNCHER-OPTIONS]"},
        {"a folder that does not exist", " \"" + kit_ + "\\none\"", 2,
         "kitcheck: what the Quarvex hotfix kit would do on this machine (nothing is run, "
         "loaded or written)"},
    };
    for (const Row& row : rows) {
        const Output out = Checked(exe + row.arguments);
        EXPECT_EQ(out.exitCode, row.exitCode) << row.label << "\n" << out.text;
        const std::vector<std::string> lines = SplitLines(out.text);
        ASSERT_FALSE(lines.empty()) << row.label;
        EXPECT_EQ(lines[0], row.firstLine) << row.label;
    }
}

// What the launcher did with each entry, from its debug notices: "runs CMD", "fails CMD" or
// "refused", in order.
std::vector<std::string> LauncherSteps(const std::vector<boxwatch::Box>& boxes)
{
    std::vector<std::string> steps;
    const std::string starting = "Starting Process [";
    for (size_t i = 0; i < boxes.size(); ++i) {
        const std::string& text = boxes[i].text;
        if (text.rfind(starting, 0) != 0)
            continue;
        const std::string command = text.substr(starting.size(), text.size() - starting.size() - 1);
        const bool failed =
            i + 1 < boxes.size() && boxes[i + 1].text.rfind("Something went wrong", 0) == 0;
        if (!failed)
            steps.push_back("runs " + command);
        else if (boxes[i + 1].text.find("@ERR=0xce") != std::string::npos)
            steps.push_back("refused");
        else
            steps.push_back("fails " + command);
    }
    return steps;
}

// Kits in which kitcheck's prediction is set against what the launcher then does: the
// release, the list ("{P}" the probe, "{K}" the kit folder) and the launcher's options.
struct LauncherKit {
    const char* label;
    const char* fixture;
    std::string tail;
    std::string list;
};

std::vector<LauncherKit> LauncherKits()
{
    const std::string overlong = "app2={P} label=long pad=" + std::string(300, 'x') + "\n";
    return {
        {"a gap", "v6_2_0_0", "", "[Ferrowind]\napp1={P} label=a\napp2={P} label=b\napp4={P}\n"},
        {"a refused release", "v6_3_0_0", "", "[Ferrowind]\napp1={P} label=a\n"},
        {"release 7", "v7_0_0_0", "/EXITONFAIL", "[Ferrowind]\napp1={P} label=a\n"},
        {"an overlong entry", "v6_2_0_0", "",
         "[Ferrowind]\napp1={P} label=a\n" + overlong + "app3={P} label=c\n"},
        {"an overlong entry in exit-on-failure mode", "v6_2_0_0", "/EXITONFAIL",
         "[Ferrowind]\napp1={P} label=a\n" + overlong + "app3={P} label=c\n"},
        {"a missing program", "v6_2_0_0", "",
         "[Ferrowind]\napp1=missing-program.exe\napp2={P} label=b\n"},
        {"a missing program in exit-on-failure mode", "v6_2_0_0", "/EXITONFAIL",
         "[Ferrowind]\napp1={P} label=a\napp2=missing-program.exe\napp3={P} label=c\n"},
        {"an unquoted path with a blank", "v6_2_0_0", "",
         "[Ferrowind]\napp1={K}\\my tools\\launchprobe.exe label=u\napp2=%@%\napp3={P}\n"},
        {"quotes around the whole value", "v6_2_0_0", "",
         "[Ferrowind]\napp1=\"{K}\\launchprobe.exe label=q\"\napp2=\n"},
        {"a section named like the program", "v6_2_0_0", "", "[Ferrwind]\napp1={P} label=a\n"},
    };
}

TEST_F(KitcheckTest, PredictsWhatTheLauncherDoes)
{
    MakeDirOrDie(kit_ + "\\my tools");
    CopyFileOrDie(probe_, kit_ + "\\my tools\\launchprobe.exe");
    const std::string launcher = kit_ + "\\Ferrwind.exe";
    CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher);
    for (const LauncherKit& row : LauncherKits()) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        CopyFileOrDie(FixturePath(row.fixture), product_ + "\\QXUI50.dll");
        InstallProduct(product_);
        WriteList(row.list.c_str());
        const std::string tail = row.tail + (row.tail.empty() ? "" : " ") + "/DEBUG";

        const Output check = Check(tail);
        const std::vector<Entry> entries = Entries(check.text);
        const bool accepted = Field(check.text, "Ferrwind").rfind("accepts", 0) == 0;
        EXPECT_EQ(check.exitCode == 1, !accepted) << check.text;

        DeleteFileA(log_.c_str());
        RunOptions options;
        options.directory = Widen(elsewhere_);
        options.timeoutMs = kRunLimitMs;
        options.watchBoxes = true;
        const RunResult launched = RunProcess(Widen("\"" + launcher + "\" " + tail), options);
        ASSERT_TRUE(launched.started) << "error " << launched.startError;
        EXPECT_TRUE(launched.finished) << "the launcher did not end within the time limit";
        const std::vector<boxwatch::Box>& boxes = launched.boxes;

        // The release verdict.
        const bool refused = !boxes.empty() && boxes[0].caption == "Hotfix Error";
        EXPECT_EQ(refused, !accepted) << check.text;
        if (refused) {
            EXPECT_TRUE(LauncherSteps(boxes).empty());
            continue;
        }

        // Every entry handed on, in order, and where the list ended.
        std::vector<std::string> predicted;
        std::string endKey;
        for (const Entry& e : entries) {
            if (e.verdict == "runs" || e.verdict == "fails")
                predicted.push_back(e.verdict + " " + e.text);
            else if (e.verdict == "refused")
                predicted.push_back("refused");
            else if (e.verdict == "ends" && endKey.empty())
                endKey = e.key;
        }
        const std::vector<std::string> steps = LauncherSteps(boxes);
        EXPECT_EQ(steps, predicted) << check.text;
        // The list ends at the entry after the last one handed on, or at that one when
        // exit-on-failure ended it.
        const size_t handed = steps.size();
        const bool endedByFailure = handed > 0 && steps.back().rfind("runs", 0) != 0 &&
                                    row.tail.find("/EXITONFAIL") != std::string::npos;
        EXPECT_EQ(endKey, "app" + std::to_string(endedByFailure ? handed : handed + 1))
            << check.text;

        // What ran received the command line shown. Wine hands a program that it found at an
        // unquoted path with a blank its path in quotes; the launcher's notices above show the
        // command line as it was handed on, so only those quotes are taken off here.
        std::vector<std::string> predictedRuns;
        for (const std::string& p : predicted)
            if (p.rfind("runs ", 0) == 0)
                predictedRuns.push_back(p);
        std::vector<std::string> ran;
        for (const std::string& record : SplitLines(ReadFileText(log_))) {
            std::string received = record.substr(record.find("\tcmd=") + 5);
            const size_t close = received.find('"', 1);
            const size_t i = ran.size();
            if (i < predictedRuns.size() && predictedRuns[i][5] != '"' && received[0] == '"' &&
                close != std::string::npos)
                received = received.substr(1, close - 1) + received.substr(close + 1);
            ran.push_back("runs " + received);
        }
        EXPECT_EQ(ran, predictedRuns) << check.text;
    }
}

// ----- The launcher's options for deployment tools: /SILENT, /LOG=PATH, /EXITCODE -----

// The number that a text such as "3: app2 cannot be started" begins with; -1 for none.
long LeadingNumber(const std::string& text)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    return digits > 0 && digits < 10 ? std::stol(text.substr(0, digits)) : -1;
}

// The launcher's "result: ..." step in its log, without "result: "; empty when there is none.
std::string LoggedResult(const std::string& log)
{
    const std::string prefix = "- result: ";
    for (const std::string& step : StepLog(log))
        if (step.rfind(prefix, 0) == 0)
            return step.substr(prefix.size());
    return std::string();
}

// The line under "  label   value": the value column of a field without a label.
std::string LineAfterField(const std::string& report, const std::string& label)
{
    const std::vector<std::string> lines = SplitLines(report);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("  " + label + " ", 0) == 0 && lines[i + 1].rfind("   ", 0) == 0)
            return lines[i + 1].substr(lines[i + 1].find_first_not_of(' '));
    return "<no line under " + label + ">";
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Under /EXITCODE the launcher answers the code that kitcheck predicts, for the same reason
// (its log's result): in the kits above, and in one kit for each code that is known before
// anything runs. The launcher runs with /SILENT as well, so that a refusal waits for no one.
TEST_F(KitcheckTest, PredictsTheLaunchersExitCode)
{
    MakeDirOrDie(kit_ + "\\my tools");
    CopyFileOrDie(probe_, kit_ + "\\my tools\\launchprobe.exe");
    const std::string launcher = kit_ + "\\Ferrwind.exe";
    CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher);
    const std::string log = scratch_ + "\\launcher.log";
    struct Row {
        LauncherKit kit;
        const char* predicted; // nullptr: the launcher's answer is the only measure
    };
    std::vector<Row> rows;
    for (const LauncherKit& kit : LauncherKits())
        rows.push_back({kit, nullptr});
    const std::vector<Row> known = {
        {{"code 1", "v6_3_0_0", "", "[Ferrowind]\napp1={P} label=a\n"},
         "1: this release is refused"},
        {{"code 3", "v6_2_0_0", "", "[Ferrowind]\napp1={P} label=a\napp2=missing-program.exe\n"},
         "3: app2 cannot be started"},
        {{"code 3 for a refused entry", "v6_2_0_0", "",
          "[Ferrowind]\napp1={P} label=a pad=" + std::string(300, 'x') + "\n"},
         "3: app1 cannot be started"},
        {{"code 0", "v6_2_0_0", "/EXITONFAIL", "[Ferrowind]\napp1={P} label=a\napp2={P} label=b\n"},
         "0: every command started and ended with 0 or 1707"},
        {{"code 5", "v6_2_0_0", "/LOG=\"" + scratch_ + "\\none\\x.log\"",
          "[Ferrowind]\napp1={P} label=a\n"},
         "5: the log could not be opened or written"},
    };
    rows.insert(rows.end(), known.begin(), known.end());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kit.label);
        ClearProductKey();
        CopyFileOrDie(FixturePath(row.kit.fixture), product_ + "\\QXUI50.dll");
        InstallProduct(product_);
        WriteList(row.kit.list.c_str());
        // The launcher's log tells why it answered what it did; a kit with a log of its own
        // keeps that one alone (a second /LOG= would be a failure of its own).
        const bool ownLog = row.kit.tail.find("/LOG=") != std::string::npos;
        const std::string tail = row.kit.tail + (row.kit.tail.empty() ? "" : " ") +
                                 "/EXITCODE /SILENT" + (ownLog ? "" : " /LOG=\"" + log + "\"");
        DeleteFileA(log.c_str());

        const Output check = Check(tail);
        const std::string predicted = Field(check.text, "Predicted");
        if (row.predicted != nullptr)
            EXPECT_EQ(predicted, row.predicted) << check.text;

        RunOptions options;
        options.directory = Widen(elsewhere_);
        options.timeoutMs = kRunLimitMs;
        const RunResult launched = RunProcess(Widen("\"" + launcher + "\" " + tail), options);
        ASSERT_TRUE(launched.started) << "error " << launched.startError;
        EXPECT_TRUE(launched.finished) << "the launcher did not end within the time limit";
        EXPECT_EQ(static_cast<long>(launched.exitCode), LeadingNumber(predicted)) << check.text;
        if (!ownLog)
            EXPECT_EQ(LoggedResult(log), predicted) << check.text;
    }

    // Code 2: a kit folder whose name the ANSI code page writes only approximately, checked
    // from elsewhere and by a kitcheck in the folder itself.
    ClearProductKey();
    CopyFileOrDie(FixturePath("v6_2_0_0"), product_ + "\\QXUI50.dll");
    InstallProduct(product_);
    const std::wstring folder = Widen(scratch_) + L"\\Kit" + ApproximatedCharacter().character;
    MakeDirOrDieW(folder);
    CopyFileOrDieW(Widen(launcher), folder + L"\\Ferrwind.exe");
    CopyFileOrDieW(Widen(ExeDir() + "\\kitcheck.exe"), folder + L"\\kitcheck.exe");
    WriteFileTextW(folder + L"\\Ferrwind.ini", "[Ferrowind]\napp1=" + Probe("own") + "\n");
    const std::wstring tail = Widen(" -- /EXITCODE /SILENT /LOG=\"" + log + "\"");
    const std::wstring checks[] = {
        L"\"" + Widen(ExeDir() + "\\kitcheck.exe") + L"\" \"" + folder + L"\"" + tail,
        L"\"" + folder + L"\\kitcheck.exe\"" + tail,
    };
    for (const std::wstring& commandLine : checks) {
        SCOPED_TRACE(Narrow(commandLine));
        const std::string file = scratch_ + "\\report.txt";
        RunOptions options;
        options.directory = Widen(elsewhere_);
        options.timeoutMs = kRunLimitMs;
        options.outputFile = file;
        ASSERT_TRUE(RunProcess(commandLine, options).finished);
        const std::string report = ReadFileText(file);
        EXPECT_EQ(Field(report, "Predicted"), "2: the own folder cannot be used") << report;
    }
    DeleteFileA(log.c_str());
    DeleteFileA(log_.c_str());
    RunOptions options;
    options.directory = Widen(elsewhere_);
    options.timeoutMs = kRunLimitMs;
    const RunResult launched = RunProcess(
        L"\"" + folder + L"\\Ferrwind.exe\" /EXITCODE /SILENT /LOG=\"" + Widen(log) + L"\"",
        options);
    EXPECT_EQ(launched.exitCode, 2u);
    EXPECT_EQ(LoggedResult(log), "2: the own folder cannot be used");
    EXPECT_EQ(ReadFileText(log_), "") << "a command ran";
}

// The deployment options are found by the launcher's rule, and with /SILENT no box waits, so
// that "/DEBUG" needs no warning then; but /SILENT without /EXITCODE hides a refusal from
// everyone, and that is a warning.
TEST_F(KitcheckTest, ReadsTheDeploymentOptionsByTheLaunchersRule)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    MakeDirOrDie(scratch_ + "\\SILENT");
    struct Row {
        const char* label;
        std::string tail;
        const char* options;
        bool debugWarning;
        bool silentWarning;
        DWORD exitCode;
    };
    const Row rows[] = {
        {"/DEBUG alone", "/DEBUG", "/DEBUG", true, false, 2},
        {"/SILENT with /DEBUG", "/SILENT /DEBUG", "/DEBUG /SILENT", false, true, 2},
        {"inside longer words", "/DEBUGGING/SILENTLY", "/DEBUG /SILENT", false, true, 2},
        {"lower case turns nothing on", "/silent /DEBUG /exitcode", "/DEBUG", true, false, 2},
        {"/SILENT alone", "/SILENT", "/SILENT", false, true, 2},
        {"/SILENT with /EXITCODE", "/SILENT /EXITCODE", "/SILENT /EXITCODE", false, false, 0},
        {"every option", "/EXITCODE /LOG=hotfix.log /SILENT /DEBUG /EXITONFAIL",
         "/EXITONFAIL /DEBUG /SILENT /LOG= /EXITCODE", false, false, 0},
        {"/SILENT inside the log path", "/DEBUG /LOG=" + scratch_ + "/SILENT/x.log",
         "/DEBUG /SILENT /LOG=", false, true, 2},
    };
    for (const Row& row : rows) {
        const Output out = Check(row.tail);
        const std::vector<std::string> warnings = Warnings(out.text);
        EXPECT_EQ(Field(out.text, "Launcher options"), row.options) << row.label << "\n"
                                                                    << out.text;
        EXPECT_EQ(HasWarning(warnings, "/DEBUG: every step waits for OK"), row.debugWarning)
            << row.label << Joined(warnings);
        EXPECT_EQ(HasWarning(warnings, "/SILENT without /EXITCODE: a refused release shows no "
                                       "box and the launcher answers 0"),
                  row.silentWarning)
            << row.label << Joined(warnings);
        EXPECT_EQ(out.exitCode, row.exitCode) << row.label << "\n" << out.text;
        const bool exitCode = std::string(row.options).find("/EXITCODE") != std::string::npos;
        EXPECT_EQ(Field(out.text, "Predicted") != "<no field Predicted>", exitCode)
            << row.label << "\n"
            << out.text;
    }
    EXPECT_EQ(ReadFileText(log_), "") << "a command ran";
}

std::string AnsiOf(const nlohmann::json& value);

// The warning on the words after a log path that the launcher ignores: `given` is "/LOG=" and
// PATH as the launcher takes it, `file` the file it takes, `rest` those words, `why` why the
// path ended before them, and `advice` what to write instead.
std::string IgnoredRestWarning(const std::string& given, const std::string& file, bool opens,
                               const std::string& rest, const std::string& why,
                               const std::string& advice)
{
    return given +
           (opens ? ": the launcher writes its log into " + file
                  : ": the launcher takes its log to be " + file + ", which it cannot write") +
           "; the rest, \"" + rest +
           "\", holds no launcher option and the launcher ignores it, since " + why + "; " + advice;
}

// "/LOG=PATH" names the file that the launcher in the kit folder writes, wherever kitcheck is
// started from: kitcheck names it, and the launcher then writes exactly that file. kitcheck
// itself makes and changes nothing there, and warns of a log that cannot be opened, and of the
// words after PATH that the launcher ignores (a path with a blank that is not quoted after the
// equals sign ends at the blank), with the form that writes the path meant.
TEST_F(KitcheckTest, NamesTheLogFileTheLauncherWrites)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    const std::string launcher = kit_ + "\\Ferrwind.exe";
    CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher);
    CopyFileOrDie(ExeDir() + "\\kitcheck.exe", kit_ + "\\kitcheck.exe");
    MakeDirOrDie(kit_ + "\\logs");
    MakeDirOrDie(scratch_ + "\\my logs");
    MakeDirOrDie(scratch_ + "\\folder.log");
    const std::string earlier = "earlier line\r\n";
    struct Row {
        std::string label;
        std::string option;
        std::string path; // the file named; empty: none
        const char* note; // a part of the line under "Log file"
        bool opens;
        bool exists;         // the file is there before the run
        std::string warning; // the warning on the ignored words after PATH; empty: none
        bool last = false;   // the option ends the tail: nothing follows PATH
    };
    const std::string my = scratch_ + "\\my";
    const std::string meant = scratch_ + "\\my logs\\x.log";
    const std::string x = scratch_ + "\\x.log";
    const char* unquoted = "a path ends at its first blank unless it is quoted after the "
                           "equals sign";
    const std::string write =
        "if the log is meant to be " + meant + ", write /LOG=\"" + meant + "\"";
    const std::string longRest = std::string(260, 'x') + ".log";
    std::vector<Row> rows = {
        {"relative", "/LOG=hotfix.log", kit_ + "\\hotfix.log", "the launcher makes it", true,
         false},
        {"relative, in a folder", "/LOG=logs\\hotfix.log", kit_ + "\\logs\\hotfix.log",
         "the launcher makes it", true, false},
        {"relative, the folder is missing", "/LOG=nologs\\hotfix.log",
         kit_ + "\\nologs\\hotfix.log", "its folder does not exist", false, false},
        {"quoted, with blanks", "/LOG=\"" + scratch_ + "\\my logs\\x y.log\"",
         scratch_ + "\\my logs\\x y.log", "the launcher makes it", true, false},
        {"an existing file", "/LOG=" + scratch_ + "\\old.log", scratch_ + "\\old.log",
         "exists: the launcher appends to it", true, true},
        {"a folder has its name", "/LOG=" + scratch_ + "\\folder.log", scratch_ + "\\folder.log",
         "a folder has that name", false, false},
        {"empty", "/LOG=", "", "no file is named", false, false},
        {"empty and quoted", "/LOG=\"\"", "", "no file is named", false, false},
        {"given twice", "/LOG=" + scratch_ + "\\one.log /LOG=" + scratch_ + "\\two.log", "",
         "given more than once", false, false},
        {"too long", "/LOG=" + scratch_ + "\\" + std::string(260, 'x') + ".log", "",
         "longer than 259 characters", false, false},
        {"a blank in the path, the whole option in quotes", "\"/LOG=" + meant + "\"", my,
         "the launcher makes it", true, false,
         IgnoredRestWarning("/LOG=" + my, my, true, "logs\\x.log\"", unquoted, write)},
        {"a blank in the path, unquoted", "/LOG=" + meant, my, "the launcher makes it", true, false,
         IgnoredRestWarning("/LOG=" + my, my, true, "logs\\x.log", unquoted, write)},
        {"a blank in the path, the form the warning gives", "/LOG=\"" + meant + "\"", meant,
         "the launcher makes it", true, false, ""},
        {"a blank in the path, relative", "/LOG=my logs\\x.log", kit_ + "\\my",
         "the launcher makes it", true, false,
         IgnoredRestWarning("/LOG=my", kit_ + "\\my", true, "logs\\x.log", unquoted,
                            "if the log is meant to be " + kit_ +
                                "\\my logs\\x.log, write /LOG=\"my logs\\x.log\"")},
        {"text after the closing quote", "/LOG=\"" + scratch_ + "\\my logs\"\\x.log",
         scratch_ + "\\my logs", "a folder has that name", false, false,
         IgnoredRestWarning("/LOG=\"" + scratch_ + "\\my logs\"", scratch_ + "\\my logs", false,
                            "\\x.log", "a quoted path ends at its closing quote", write)},
        {"the whole option in quotes, a word after it", "\"/LOG=" + x + "\" stray", x + "\"",
         "cannot be looked at from here", false, false,
         IgnoredRestWarning("/LOG=" + x + "\"", x + "\"", false, "stray", unquoted,
                            "if the log is meant to be " + x + ", write /LOG=\"" + x + "\"")},
        {"a word that holds no option, then options", "/LOG=" + x + " /exitonfail", x,
         "the launcher makes it", true, false,
         IgnoredRestWarning("/LOG=" + x, x, true, "/exitonfail", unquoted,
                            "if the log is meant to be " + x + " /exitonfail, write /LOG=\"" + x +
                                " /exitonfail\"")},
        {"the next word holds an option inside it", "/LOG=" + x + " x/EXITONFAIL", x,
         "the launcher makes it", true, false, ""},
        {"nothing after the path", "/LOG=" + x, x, "the launcher makes it", true, false, "", true},
        {"only blanks after the path", "/LOG=" + x + "   ", x, "the launcher makes it", true, false,
         "", true},
        {"the path meant is too long", "/LOG=" + x + " " + longRest, x, "the launcher makes it",
         true, false,
         IgnoredRestWarning("/LOG=" + x, x, true, longRest, unquoted,
                            "with the rest the path is longer than the 259 characters that a "
                            "log path may have: give a shorter one")},
        {"a rest longer than the warning shows", "/LOG=" + x + " " + std::string(2000, 'y'), x,
         "the launcher makes it", true, false,
         IgnoredRestWarning("/LOG=" + x, x, true, std::string(1020, 'y') + "...", unquoted,
                            "with the rest the path is longer than the 259 characters that a "
                            "log path may have: give a shorter one")},
    };
    // At the limit of the ANSI file functions, MAX_PATH with its terminator, on both bitnesses.
    std::vector<std::string> atTheLimit;
    for (const size_t length : {258, 259, 260, 261}) {
        const std::string path =
            scratch_ + "\\" + std::string(length - scratch_.size() - 5, 'x') + ".log";
        ASSERT_EQ(path.size(), length);
        const bool taken = length <= 259;
        atTheLimit.push_back(path);
        rows.push_back({"a path of " + std::to_string(length) + " characters", "/LOG=" + path,
                        taken ? path : "",
                        taken ? "the launcher makes it" : "longer than 259 characters", taken,
                        false});
    }
    if (IsDoubleByteRun())
        rows.push_back({"relative, a second byte 0x5C in the name",
                        std::string("/LOG=logs\\") + kHyo + ".log",
                        kit_ + "\\logs\\" + kHyo + ".log", "the launcher makes it", true, false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.exists)
            WriteFileText(row.path, earlier);
        const std::string tail =
            row.last ? "/EXITCODE /SILENT " + row.option : row.option + " /EXITCODE /SILENT";
        std::vector<std::string> warnings;
        for (const bool own : {false, true}) {
            const Output out =
                own ? Checked("\"" + kit_ + "\\kitcheck.exe\" -- " + tail) : Check(tail);
            const std::string& r = out.text;
            warnings = Warnings(r);
            EXPECT_EQ(Field(r, "Log file"), row.path.empty() ? "none" : row.path) << r;
            EXPECT_NE(LineAfterField(r, "Log file").find(row.note), std::string::npos) << r;
            const long logWarnings =
                std::count_if(warnings.begin(), warnings.end(),
                              [](const std::string& w) { return w.rfind("/LOG=", 0) == 0; });
            EXPECT_EQ(logWarnings, (row.opens ? 0 : 1) + (row.warning.empty() ? 0 : 1))
                << Joined(warnings);
            if (!row.warning.empty())
                EXPECT_NE(std::find(warnings.begin(), warnings.end(), row.warning), warnings.end())
                    << row.warning << Joined(warnings);
            EXPECT_EQ(out.exitCode, row.opens && row.warning.empty() ? 0u : 2u) << r;
            EXPECT_EQ(LeadingNumber(Field(r, "Predicted")), row.opens ? 0 : 5) << r;
            // Nothing made, nothing changed.
            if (!row.path.empty() && row.path != scratch_ + "\\folder.log" &&
                row.path != scratch_ + "\\my logs") {
                EXPECT_EQ(Exists(row.path), row.exists) << "kitcheck made " << row.path;
                EXPECT_EQ(ReadFileText(row.path), row.exists ? earlier : "")
                    << "kitcheck wrote " << row.path;
            }
        }
        // The JSON report holds the same warnings.
        if (!row.warning.empty()) {
            const Output json =
                Checked("\"" + ExeDir() + "\\kitcheck.exe\" /JSON \"" + kit_ + "\" -- " + tail);
            const nlohmann::json report = nlohmann::json::parse(json.text, nullptr, false);
            ASSERT_FALSE(report.is_discarded()) << json.text;
            std::vector<std::string> jsonWarnings;
            for (const nlohmann::json& w : report["warnings"])
                jsonWarnings.push_back(AnsiOf(w));
            EXPECT_EQ(jsonWarnings, warnings) << json.text;
            EXPECT_EQ(json.exitCode, 2u) << json.text;
        }

        RunOptions options;
        options.directory = Widen(elsewhere_);
        options.timeoutMs = kRunLimitMs;
        const RunResult launched = RunProcess(Widen("\"" + launcher + "\" " + tail), options);
        EXPECT_EQ(launched.exitCode, row.opens ? 0u : 5u);
        std::vector<std::string> candidates = {
            kit_ + "\\hotfix.log",           elsewhere_ + "\\hotfix.log",
            kit_ + "\\logs\\hotfix.log",     kit_ + "\\nologs\\hotfix.log",
            scratch_ + "\\my logs\\x y.log", scratch_ + "\\my",
            scratch_ + "\\old.log",          scratch_ + "\\one.log",
            scratch_ + "\\two.log",          kit_ + "\\logs\\" + kHyo + ".log",
        };
        // The files that a path with a blank names, cut short or whole.
        candidates.insert(candidates.end(), {meant, x, kit_ + "\\my", kit_ + "\\my logs\\x.log"});
        candidates.insert(candidates.end(), atTheLimit.begin(), atTheLimit.end());
        for (const std::string& candidate : candidates)
            EXPECT_EQ(Exists(candidate), row.opens && candidate == row.path) << candidate;
        if (row.opens) {
            // The launcher's own record of the file it opened, after what was there before.
            const std::string text = ReadFileText(row.path);
            EXPECT_EQ(text.rfind(earlier, 0) == 0, row.exists) << text;
            EXPECT_NE(text.find(" - log: " + row.path + "\r\n"), std::string::npos) << text;
            DeleteFileA(row.path.c_str());
        }
    }
}

// A log path that the launcher would not use as it stands, or a file it would close again
// unwritten (a file of the kit by any name, a device): kitcheck names the reason, warns, and
// predicts 5, which the launcher then answers; a name written exactly gets its log.
TEST_F(KitcheckTest, PredictsTheLogThatTheLauncherWouldNotWrite)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    const std::string list = ReadFileText(kit_ + "\\Ferrwind.ini");
    const std::string launcher = kit_ + "\\Ferrwind.exe";
    CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher);
    // The kit's other programs beside the launcher, as the kit ships them.
    const char* const programs[] = {"kitcheck.exe", "compswitch.exe"};
    for (const char* other : programs)
        CopyFileOrDie(ExeDir() + "\\" + other, kit_ + "\\" + other);
    std::vector<LogPathRow> rows = LogPathsOfAnyProgram(scratch_);
    const std::vector<LogPathRow> kitFiles = LogPathsIntoTheLaunchersKit(kit_);
    rows.insert(rows.end(), kitFiles.begin(), kitFiles.end());
    const std::vector<LogPathRow> kitPrograms = LogPathsIntoTheKitsPrograms(kit_, "Ferrwind.exe");
    rows.insert(rows.end(), kitPrograms.begin(), kitPrograms.end());
    for (const LogPathRow& row : rows) {
        SCOPED_TRACE(row.label);
        const std::set<std::string> kitBefore = SnapshotTree(kit_);
        const std::wstring tail = L"/EXITCODE /SILENT /LOG=" + row.path;
        const Output out = CheckW(tail);
        const std::string& r = out.text;
        const char* reason = !row.twin.empty()           ? "writes the path only approximately"
                             : row.path == L"\\\\.\\NUL" ? "not a disk file but a device"
                             : row.written               ? "the launcher makes it"
                                                         : "a file of the kit";
        EXPECT_NE(LineAfterField(r, "Log file").find(reason), std::string::npos) << r;
        EXPECT_EQ(HasWarning(Warnings(r), "/LOG="), !row.written) << Joined(Warnings(r));
        EXPECT_EQ(out.exitCode, row.written ? 0u : 2u) << r;
        EXPECT_EQ(LeadingNumber(Field(r, "Predicted")), row.written ? 0 : 5) << r;
        EXPECT_EQ(ReadFileText(kit_ + "\\Ferrwind.ini"), list) << "kitcheck changed the list";
        if (!row.twin.empty())
            EXPECT_FALSE(ExistsUnderNameOrTwin(row)) << "kitcheck made " << row.twin;

        const RunResult launched = LaunchW(launcher, tail);
        EXPECT_EQ(static_cast<long>(launched.exitCode), LeadingNumber(Field(r, "Predicted")));
        EXPECT_EQ(ReadFileText(kit_ + "\\Ferrwind.ini"), list) << "the launcher changed the list";
        EXPECT_EQ(SnapshotDifference(kitBefore, SnapshotTree(kit_), {}), std::vector<std::string>{})
            << "the kit changed";
        if (row.written)
            DeleteFileW(row.path.c_str());
    }
}

// The launcher judged by its real name: kitcheck given the path of a launcher renamed to
// Setup.exe (or of Ferrwind.exe itself) holds a log named as any file of the kit, the
// launcher by its own name, the kit's other programs and "NAME:stream" of each, against
// the one rule, names the real reason, warns and predicts 5, which the launcher answers;
// neither changes or makes a file in the kit. A log elsewhere is the renamed launcher's as
// well. In a kit folder so deep that the renamed launcher cannot be started, the log named
// as a kit file by its full path is still a file of the kit, with its warning, and the
// prediction is 2, as for every launcher that cannot be started.
TEST_F(KitcheckTest, PredictsTheLogIntoTheKitsFilesByTheLaunchersRealName)
{
    struct Row {
        const char* label;
        const char* launcher; // its file name in the kit, given to kitcheck by its path
        bool list;            // Ferrwind.ini is there
        std::string log;      // after /LOG=, "{K}" the kit folder
        const char* reason;   // a part of the line under "Log file"
        const char* notSaid;  // nullptr, or a text the line must not hold
        DWORD exitCode;       // the launcher's answer, as kitcheck predicts it (2: not started)
        size_t deep = 0;      // 0: the kit is kit_; else a deep kit where Ferrwind.exe's path
                              // has this many characters
    };
    const Row rows[] = {
        {"the renamed launcher", "Setup.exe", true, "Setup.exe",
         "a file of the kit, the kit's launcher Setup.exe, by its name", nullptr, 5},
        {"the renamed launcher in upper case with a trailing dot", "Setup.exe", true, "SETUP.EXE.",
         "a file of the kit, the kit's launcher Setup.exe, by its name", nullptr, 5},
        {"the renamed launcher by its full path", "Setup.exe", true, kit_ + "\\setup.exe",
         "a file of the kit, the kit's launcher Setup.exe, by its name", nullptr, 5},
        {"Ferrwind.exe where the launcher is renamed", "Setup.exe", true, "Ferrwind.exe",
         "the name of the kit's program Ferrwind.exe in the kit folder: it is not there", nullptr,
         5},
        {"kitcheck.exe", "Ferrwind.exe", true, "kitcheck.exe",
         "a file of the kit, the kit's program kitcheck.exe, by its name", nullptr, 5},
        {"compswitch.exe", "Ferrwind.exe", true, "compswitch.exe",
         "a file of the kit, the kit's program compswitch.exe, by its name", nullptr, 5},
        {"a stream of the launcher", "Ferrwind.exe", true, "Ferrwind.exe:log",
         "a file of the kit, the kit's launcher Ferrwind.exe, by its name", nullptr, 5},
        {"a stream of the list", "Ferrwind.exe", true, "Ferrwind.ini:x",
         "a file of the kit, the kit's launch list Ferrwind.ini, by its name", "not there", 5},
        {"a stream of the missing list", "Ferrwind.exe", false, "Ferrwind.ini:x",
         "opening the log would make it", nullptr, 5},
        {"a stream of kitcheck.exe", "Ferrwind.exe", true, "kitcheck.exe:x",
         "a file of the kit, the kit's program kitcheck.exe, by its name", nullptr, 5},
        {"a stream of the renamed launcher", "Setup.exe", true, "Setup.exe:x",
         "a file of the kit, the kit's launcher Setup.exe, by its name", nullptr, 5},
        {"a log elsewhere, for the renamed launcher", "Setup.exe", true, scratch_ + "\\setup.log",
         "does not exist yet: the launcher makes it", nullptr, 0},
        {"kitcheck.exe by its full path in upper case with a trailing dot, beside a renamed "
         "launcher that cannot be started (its path 265 characters, the log's 259)",
         "QX602-HF3-Setup.exe", true, "{K}\\KITCHECK.EXE.",
         "a file of the kit, the kit's program kitcheck.exe, by its name", "appends", 2, 258},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        for (const char* name : {"Ferrwind.exe", "Setup.exe"})
            DeleteFileA((kit_ + "\\" + name).c_str());
        const std::string root = scratch_ + "\\deep";
        const std::string folder = row.deep == 0 ? kit_ : MakeDeepFolder(root, row.deep - 13);
        const std::string launcher = folder + "\\" + row.launcher;
        CopyFileOrDieW(Widen(ExeDir() + "\\Ferrwind.exe"), AnyLengthW(launcher));
        for (const char* other : {"kitcheck.exe", "compswitch.exe"})
            CopyFileOrDieW(Widen(ExeDir() + "\\" + other), AnyLengthW(folder + "\\" + other));
        WriteList(row.list && row.deep == 0 ? "[Ferrowind]\napp1={P} label=a\n" : nullptr);
        if (row.list && row.deep != 0)
            WriteFileTextW(AnyLengthW(folder + "\\Ferrwind.ini"),
                           "[Ferrowind]\napp1=" + Probe("a") + "\n");
        const std::set<std::string> kitBefore = SnapshotTree(folder);
        const std::string tail = "/EXITCODE /SILENT /LOG=" + Fill(row.log, {{"{K}", folder}});

        const Output out =
            Checked("\"" + ExeDir() + "\\kitcheck.exe\" \"" + launcher + "\" -- " + tail);
        const std::string& r = out.text;
        const std::string note = LineAfterField(r, "Log file");
        EXPECT_NE(note.find(row.reason), std::string::npos) << r;
        if (row.notSaid != nullptr)
            EXPECT_EQ(note.find(row.notSaid), std::string::npos) << r;
        EXPECT_EQ(Field(r, "Kit folder"), folder) << r;
        EXPECT_EQ(HasWarning(Warnings(r), "/LOG="), row.exitCode != 0) << Joined(Warnings(r));
        EXPECT_EQ(LeadingNumber(Field(r, "Predicted")), static_cast<long>(row.exitCode)) << r;
        EXPECT_EQ(SnapshotDifference(kitBefore, SnapshotTree(folder), {}),
                  std::vector<std::string>{})
            << "kitcheck changed the kit";

        const RunResult launched = LaunchW(launcher, Widen(tail));
        // A launcher that the system cannot start uses no folder: 2, as kitcheck predicts.
        EXPECT_EQ(launched.started ? launched.exitCode : 2u, row.exitCode)
            << "error " << launched.startError;
        EXPECT_EQ(HasWarning(Warnings(r), "cannot be started"), !launched.started)
            << Joined(Warnings(r));
        EXPECT_EQ(SnapshotDifference(kitBefore, SnapshotTree(folder), {}),
                  std::vector<std::string>{})
            << "the launcher changed the kit";
        DeleteFileA((scratch_ + "\\setup.log").c_str());
        if (row.deep != 0)
            RemoveTree(root);
    }
}

// A short-path lookup that fails for a library that is there (its folder held open for
// deletion): the report's short path is the path that the programs then judge, the long one,
// and both programs' verdicts stand on the library itself.
TEST_F(KitcheckTest, ShowsTheLongPathItJudgesWhenNoShortPathCanBeMade)
{
    WriteList("[Ferrowind]\napp1={P} label=a\n");
    const std::string library = product_ + "\\QXUI50.dll";
    const HANDLE held = HoldForDeletion(product_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    char lookup[MAX_PATH] = {};
    EXPECT_EQ(GetShortPathNameA(library.c_str(), lookup, MAX_PATH), 0u)
        << "the lookup must fail, or the test shows nothing";
    const Output out = Check("/EXITCODE /SILENT");
    CloseHandle(held);
    EXPECT_EQ(Field(out.text, "UI library"), library) << out.text;
    EXPECT_EQ(Field(out.text, "Short path"), library) << out.text;
    EXPECT_EQ(Field(out.text, "Ferrwind").rfind("accepts", 0), 0u) << out.text;
    EXPECT_EQ(Field(out.text, "Predicted"), "0: every command started and ended with 0 or 1707")
        << out.text;
    EXPECT_EQ(out.exitCode, 0u) << out.text;
}

// The short (8.3) form of `folder`, empty when there is none.
std::string ShortFormOf(const std::string& folder)
{
    wchar_t shortForm[1024] = {};
    const DWORD length = GetShortPathNameW(AnyLengthW(folder).c_str(), shortForm, 1024);
    if (length == 0 || length >= 1024)
        return std::string();
    return Narrow(shortForm + 4);
}

// The launcher at the path limit, started with CreateProcessA as a deployment tool starts it:
// by the full path of Ferrwind.exe, 258 to 261 characters long, and by the short (8.3) path
// of its folder; beside it kitcheck, given the folder named the same way. Each row records
// what this platform does (the ANSI functions end at 259 characters and a terminator; Wine
// starts a program by the long form of its path even when it is given the short one), and
// kitcheck must predict exactly that: where the launcher runs its list, what it answers;
// where the short path's long form is longer than 259 characters, Wine's process creation
// reads the long form into a buffer of MAX_PATH characters that is then too small, and goes
// on with whatever that buffer held before (the outcome follows the caller's stack: it
// changes with how the test program is compiled), so the launcher is not started there and
// only kitcheck's prediction of its own rule is checked;
// where it cannot be started, or would read no list, a warning with the reason, the code 2,
// and that reason in kitFolderUnusable. A launcher renamed to a shorter name starts from a
// folder whose list is out of reach: it runs nothing and answers 2, as kitcheck predicts for
// that folder.
TEST_F(KitcheckTest, PredictsTheLauncherAtThePathLimit)
{
    WriteList(nullptr);
    const std::string log = scratch_ + "\\launcher.log";
    const std::string tail = "/EXITCODE /SILENT /LOG=\"" + log + "\"";
    struct Row {
        const char* label;
        size_t length;    // of the folder and "\Ferrwind.exe", the path of the list as well
        const char* name; // the launcher's file name in the kit
        bool shortForm;   // started by the short path of its folder
        bool starts;      // the launcher can be started so
        DWORD exitCode;   // and then answers
        bool byPath;      // kitcheck is given the launcher's path, not its folder
    };
    const Row rows[] = {
        {"258 characters", 258, "Ferrwind.exe", false, true, 0, false},
        {"259 characters", 259, "Ferrwind.exe", false, true, 0, false},
        {"260 characters", 260, "Ferrwind.exe", false, false, 0, false},
        {"261 characters", 261, "Ferrwind.exe", false, false, 0, false},
        {"258 characters, by the short path", 258, "Ferrwind.exe", true, true, 0, false},
        {"259 characters, by the short path", 259, "Ferrwind.exe", true, true, 0, false},
        {"260 characters, by the short path", 260, "Ferrwind.exe", true, false, 0, false},
        {"261 characters, by the short path", 261, "Ferrwind.exe", true, false, 0, false},
        {"renamed HF3.exe, a list of 259 characters", 259, "HF3.exe", false, true, 0, false},
        {"renamed HF3.exe, a list of 260 characters", 260, "HF3.exe", false, true, 2, false},
        {"renamed HF3.exe by its path, a list of 259 characters", 259, "HF3.exe", false, true, 0,
         true},
        {"renamed HF3.exe by its path, a list of 260 characters", 260, "HF3.exe", false, true, 2,
         true},
        {"renamed HF3.exe by its path, a list of 261 characters", 261, "HF3.exe", false, true, 2,
         true},
        {"Ferrwind.exe by its path, 260 characters", 260, "Ferrwind.exe", false, false, 0, true},
        {"renamed QX602-HF3-Setup.exe by its path of 265 characters", 258, "QX602-HF3-Setup.exe",
         false, false, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string root = scratch_ + "\\deep";
        const std::string longFolder = MakeDeepFolder(root, row.length - 13);
        CopyFileOrDieW(Widen(ExeDir() + "\\Ferrwind.exe"),
                       AnyLengthW(longFolder + "\\" + row.name));
        WriteFileTextW(AnyLengthW(longFolder + "\\Ferrwind.ini"),
                       "[Ferrowind]\napp1=" + Probe("ran") + "\n");
        const std::string folder = row.shortForm ? ShortFormOf(longFolder) : longFolder;
        ASSERT_FALSE(folder.empty()) << "no short path for " << longFolder;
        DeleteFileA(log.c_str());
        DeleteFileA(log_.c_str());

        const std::string launcher = folder + "\\" + row.name;
        std::string commandLine = "\"" + launcher + "\" " + tail;
        const bool undefinedUnderWine = row.shortForm && row.length > 259;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        const BOOL started = !undefinedUnderWine &&
                             CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0,
                                            nullptr, elsewhere_.c_str(), &startup, &process);
        const DWORD startError = started ? 0 : GetLastError();
        DWORD exitCode = 0;
        if (started) {
            if (WaitForSingleObject(process.hProcess, kRunLimitMs) != WAIT_OBJECT_0) {
                ADD_FAILURE() << "the launcher did not end within the time limit";
                TerminateProcess(process.hProcess, 1);
                WaitForSingleObject(process.hProcess, kRunLimitMs);
            }
            GetExitCodeProcess(process.hProcess, &exitCode);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        const bool ran = ReadFileText(log_).find("label=ran") != std::string::npos;
        const std::string logged = LoggedResult(log);

        const std::string given = row.byPath ? launcher : folder;
        const Output check = Check(tail, given);
        const std::string predicted = Field(check.text, "Predicted");
        const Output json =
            Checked("\"" + ExeDir() + "\\kitcheck.exe\" /JSON \"" + given + "\" -- " + tail);
        RemoveTree(root);

        EXPECT_EQ(started != 0, row.starts)
            << launcher.size() << " characters, error " << startError;
        if (started) {
            EXPECT_EQ(exitCode, row.exitCode);
            EXPECT_EQ(ran, row.exitCode == 0) << logged;
            EXPECT_EQ(LeadingNumber(predicted), static_cast<long>(exitCode)) << check.text;
            EXPECT_EQ(logged, predicted) << check.text;
        } else {
            EXPECT_EQ(LeadingNumber(predicted), 2) << check.text;
            EXPECT_TRUE(HasWarning(Warnings(check.text), "cannot be started"))
                << Joined(Warnings(check.text));
        }
        const bool unusable = LeadingNumber(predicted) == 2;
        EXPECT_EQ(check.exitCode, unusable ? 2u : 0u) << check.text;
        EXPECT_EQ(json.text.find("\"kitFolderUnusable\": null") == std::string::npos, unusable)
            << json.text;
    }
}

// kitcheck renamed to a shorter name starts from a folder where Ferrwind.exe beside it could not
// be started (its path 260 characters or more), and checks that folder as its own: the
// launcher that is never started answers nothing and judges no release, so the prediction is
// 2 with the reason, whatever the release, as for the folder given from elsewhere; where the
// launcher can be started, it answers by the release.
TEST_F(KitcheckTest, PredictsTheLauncherAtThePathLimitWhateverKitchecksName)
{
    const std::string log = scratch_ + "\\launcher.log";
    const std::string tail = "/EXITCODE /SILENT /LOG=\"" + log + "\"";
    struct Row {
        const char* label;
        size_t length;       // of the folder and "\Ferrwind.exe"
        const char* fixture; // the installed release; nullptr: no product key
        long predicted;      // what kitcheck predicts, and what the launcher answers
    };
    const Row rows[] = {
        {"no product, Ferrwind.exe at 260 characters", 260, nullptr, 2},
        {"release 6.3, Ferrwind.exe at 260 characters", 260, "v6_3_0_0", 2},
        {"release 6.2, Ferrwind.exe at 260 characters", 260, "v6_2_0_0", 2},
        {"no product, Ferrwind.exe at 261 characters", 261, nullptr, 2},
        {"no product, Ferrwind.exe at 259 characters", 259, nullptr, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        if (row.fixture != nullptr) {
            CopyFileOrDie(FixturePath(row.fixture), product_ + "\\QXUI50.dll");
            InstallProduct(product_);
        }
        const std::string root = scratch_ + "\\deep";
        const std::string folder = MakeDeepFolder(root, row.length - 13);
        CopyFileOrDieW(Widen(ExeDir() + "\\Ferrwind.exe"), AnyLengthW(folder + "\\Ferrwind.exe"));
        CopyFileOrDieW(Widen(ExeDir() + "\\kitcheck.exe"), AnyLengthW(folder + "\\k.exe"));
        WriteFileTextW(AnyLengthW(folder + "\\Ferrwind.ini"),
                       "[Ferrowind]\napp1=" + Probe("ran") + "\n");
        DeleteFileA(log.c_str());

        const Output check = Checked("\"" + folder + "\\k.exe\" -- " + tail);
        const Output json = Checked("\"" + folder + "\\k.exe\" /JSON -- " + tail);
        const RunResult launched = LaunchW(folder + "\\Ferrwind.exe", Widen(tail));
        RemoveTree(root);

        EXPECT_EQ(LeadingNumber(Field(check.text, "Predicted")), row.predicted) << check.text;
        EXPECT_EQ(launched.started ? static_cast<long>(launched.exitCode) : 2, row.predicted)
            << "error " << launched.startError;
        EXPECT_EQ(HasWarning(Warnings(check.text), "cannot be started"), !launched.started)
            << Joined(Warnings(check.text));
        EXPECT_EQ(json.text.find("\"kitFolderUnusable\": null") == std::string::npos,
                  row.predicted == 2)
            << json.text;
    }
}

// A launcher renamed to a shorter name starts from a folder whose list is out of reach, and
// its own folder still takes a relative log: kitcheck, given its path, names that file and
// predicts what the launcher then answers and logs there.
TEST_F(KitcheckTest, NamesTheRelativeLogOfARenamedLauncherWhoseListIsOutOfReach)
{
    const std::string tail = "/EXITCODE /SILENT /LOG=hotfix.log";
    struct Row {
        const char* label;
        size_t length; // of the list's path
        const char* predicted;
    };
    const Row rows[] = {
        {"a list of 259 characters", 259, "0: every command started and ended with 0 or 1707"},
        {"a list of 260 characters", 260, "2: the own folder cannot be used"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string root = scratch_ + "\\deep";
        const std::string folder = MakeDeepFolder(root, row.length - 13);
        const std::string launcher = folder + "\\HF3.exe";
        CopyFileOrDieW(Widen(ExeDir() + "\\Ferrwind.exe"), AnyLengthW(launcher));
        WriteFileTextW(AnyLengthW(folder + "\\Ferrwind.ini"),
                       "[Ferrowind]\napp1=" + Probe("ran") + "\n");
        const std::string log = folder + "\\hotfix.log";

        const Output check = Check(tail, launcher);
        const RunResult launched = LaunchW(launcher, Widen(tail));
        const std::string logged = LoggedResult(log);
        RemoveTree(root);

        EXPECT_EQ(Field(check.text, "Log file"), log) << check.text;
        EXPECT_EQ(LineAfterField(check.text, "Log file"),
                  "does not exist yet: the launcher makes it")
            << check.text;
        EXPECT_EQ(Field(check.text, "Predicted"), row.predicted) << check.text;
        EXPECT_EQ(launched.exitCode, static_cast<DWORD>(LeadingNumber(row.predicted)));
        EXPECT_EQ(logged, row.predicted);
    }
}

// Where the kit has no launch list, a log named as the list would make it: kitcheck says so,
// warns and predicts 5, and makes nothing; the launcher answers 5 and makes nothing either.
TEST_F(KitcheckTest, PredictsThatTheLogNeverMakesTheMissingList)
{
    const std::string list = kit_ + "\\Ferrwind.ini";
    const std::string launcher = kit_ + "\\Ferrwind.exe";
    CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher);
    DeleteFileA(list.c_str());
    for (const LogPathRow& row : LogPathsMakingTheMissingList(kit_)) {
        SCOPED_TRACE(row.label);
        const std::wstring tail = L"/EXITCODE /SILENT /LOG=" + row.path;
        const Output out = CheckW(tail);
        const std::string& r = out.text;
        EXPECT_NE(LineAfterField(r, "Log file").find("opening the log would make it"),
                  std::string::npos)
            << r;
        EXPECT_TRUE(HasWarning(Warnings(r), "/LOG=")) << Joined(Warnings(r));
        EXPECT_EQ(LeadingNumber(Field(r, "Predicted")), 5) << r;
        EXPECT_EQ(GetFileAttributesA(list.c_str()), INVALID_FILE_ATTRIBUTES) << "kitcheck made it";

        const RunResult launched = LaunchW(launcher, tail);
        EXPECT_EQ(static_cast<long>(launched.exitCode), LeadingNumber(Field(r, "Predicted")));
        EXPECT_EQ(GetFileAttributesA(list.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the launcher made it";
        DeleteFileA(list.c_str());
    }
}

// ----- Which program an entry starts -----

std::string SystemFolder()
{
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    return length > 0 && length < sizeof folder ? folder : "<no system folder>";
}

std::string WindowsFolder()
{
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    return length > 0 && length < sizeof folder ? folder : "<no Windows folder>";
}

// The folder from which the system folder's programs are started: on 64-bit Windows a 32-bit
// program's system folder is redirected to the folder of 32-bit system programs.
std::string SystemImageFolder()
{
    BOOL wow64 = FALSE;
    char folder[MAX_PATH + 1] = {};
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
        return SystemFolder();
    const UINT length = GetSystemWow64DirectoryA(folder, sizeof folder);
    return length > 0 && length < sizeof folder ? folder : "<no 32-bit system folder>";
}

// A JSON text (UTF-8 after the parser) in the ANSI code page; "<null>" for null.
std::string AnsiOf(const nlohmann::json& value)
{
    if (!value.is_string())
        return value.is_null() ? "<null>" : "<not a text: " + value.dump() + ">";
    const std::string utf8 = value.get<std::string>();
    std::wstring wide(utf8.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           &wide[0], static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return Narrow(wide);
}

// The member `key` of `object` as AnsiOf gives it; "<no KEY>" when the object lacks it.
std::string AnsiMember(const nlohmann::json& object, const char* key)
{
    return object.is_object() && object.contains(key) ? AnsiOf(object[key])
                                                      : std::string("<no ") + key + ">";
}

// The line under the entry line of `key` in the text report; "<none>" when none follows.
std::string LineUnderEntry(const std::string& report, const std::string& key)
{
    const std::vector<std::string> lines = SplitLines(report);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("  " + key + " ", 0) == 0)
            return lines[i + 1];
    return "<none>";
}

// A program of the kit folder by a bare name takes the place of the system's program of that
// name (the system looks in the launcher's folder first). The planted files are copies of the
// probe, so a record tells that one ran. kitcheck names the file each entry starts, in the text
// and in the JSON, and warns of a kit-folder program that hides a system one, naming both; the
// launcher's log names the image it really started.
TEST_F(KitcheckTest, NamesTheProgramEachEntryStartsAndWarnsOfAKitProgramHidingASystemOne)
{
    const std::string launcher = kit_ + "\\Ferrwind.exe";
    CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher);
    const std::string systemMsiexec = SystemFolder() + "\\msiexec.exe";
    const std::string plantedMsiexec = kit_ + "\\msiexec.exe";
    const std::string msiexecTail = " /i QX602-HF3.msi /qn /norestart";
    // The same file as the launcher's log names it: as the system started it.
    const std::string systemImage = SystemImageFolder() + "\\msiexec.exe";
    struct Row {
        const char* label;
        const char* planted; // a copy of the probe in the kit folder by this name; nullptr: none
        std::string entry;   // app1
        std::string program; // the file it starts, as the search names it
        std::string image;   // the same as the started process names its image
        std::string name;    // the name the warning quotes; empty: no warning
        std::string hidden;  // the system's program that the warning names
    };
    const Row rows[] = {
        {"a planted msiexec.exe, named without a path", "msiexec.exe", "msiexec" + msiexecTail,
         plantedMsiexec, plantedMsiexec, "msiexec", systemMsiexec},
        {"a planted msiexec.exe, named with its extension", "msiexec.exe",
         "msiexec.exe" + msiexecTail, plantedMsiexec, plantedMsiexec, "msiexec.exe", systemMsiexec},
        // The search names a file as it was asked for, the started image as the folder has it.
        {"a planted MSIEXEC.EXE, named in another letter case", "MSIEXEC.EXE",
         "Msiexec" + msiexecTail, kit_ + "\\Msiexec.exe", kit_ + "\\MSIEXEC.EXE", "Msiexec",
         SystemFolder() + "\\Msiexec.exe"},
        {"a planted program of the Windows folder's name", "winhelp.exe", "winhelp label=w",
         kit_ + "\\winhelp.exe", kit_ + "\\winhelp.exe", "winhelp",
         WindowsFolder() + "\\winhelp.exe"},
        {"no planted file: the system's msiexec", nullptr, "msiexec" + msiexecTail, systemMsiexec,
         systemImage, "", ""},
        {"the planted msiexec.exe by its full path", "msiexec.exe",
         "\"" + plantedMsiexec + "\"" + msiexecTail, plantedMsiexec, plantedMsiexec, "", ""},
        {"the system's msiexec by its full path, beside a planted one", "msiexec.exe",
         systemMsiexec + msiexecTail, systemMsiexec, systemImage, "", ""},
        {"a program of the kit that the system lacks", nullptr, "launchprobe label=k", probe_,
         probe_, "", ""},
    };
    const std::string stepLog = scratch_ + "\\started.log";
    // One row; a fatal failure ends the row, not the table.
    const auto check = [&](const Row& row) {
        WriteList(("[Ferrowind]\napp1=" + row.entry + "\n").c_str());
        const bool warns = !row.name.empty();
        const std::string warning = "app1: \"" + row.name + "\" starts " + row.program +
                                    " from the kit folder, not " + row.hidden +
                                    ": name the program that is meant by its full path";

        const Output text = Check();
        EXPECT_EQ(Verdicts(Entries(text.text)), "app1 runs|app2 ends") << text.text;
        EXPECT_EQ(LineUnderEntry(text.text, "app1"), "          starts   " + row.program)
            << text.text;
        const std::vector<std::string> warnings = Warnings(text.text);
        EXPECT_EQ(warnings, warns ? std::vector<std::string>{warning} : std::vector<std::string>())
            << text.text;
        EXPECT_EQ(text.exitCode, warns ? 2u : 0u) << text.text;

        const Output json = Checked("\"" + ExeDir() + "\\kitcheck.exe\" /JSON \"" + kit_ + "\"");
        const nlohmann::json report = nlohmann::json::parse(json.text, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << json.text;
        EXPECT_EQ(report["formatVersion"], 2) << json.text;
        const nlohmann::json& entries = report["launchList"]["entries"];
        ASSERT_EQ(entries.size(), 2u) << json.text;
        EXPECT_EQ(AnsiMember(entries[0], "program"), row.program) << json.text;
        EXPECT_EQ(AnsiMember(entries[1], "program"), "<null>") << json.text;
        std::vector<std::string> jsonWarnings;
        for (const nlohmann::json& w : report["warnings"])
            jsonWarnings.push_back(AnsiOf(w));
        EXPECT_EQ(jsonWarnings, warnings) << json.text;
        EXPECT_EQ(json.exitCode, text.exitCode) << json.text;

        // The launcher starts that very file and says so in its log.
        DeleteFileA(log_.c_str());
        DeleteFileA(stepLog.c_str());
        const RunResult launched = LaunchW(launcher, Widen("/SILENT /LOG=" + stepLog));
        EXPECT_TRUE(launched.finished) << "the launcher did not end within the time limit";
        std::vector<std::string> started;
        for (const std::string& step : StepLog(stepLog))
            if (step.rfind("app1 started", 0) == 0)
                started.push_back(step);
        EXPECT_EQ(started, std::vector<std::string>{"app1 started: " + row.image})
            << Joined(StepLog(stepLog));
        const std::vector<proberecords::Record> records = proberecords::Read(log_);
        const bool probeRan = row.image != systemImage;
        ASSERT_EQ(records.size(), probeRan ? 1u : 0u) << Joined(StepLog(stepLog));
        if (probeRan)
            EXPECT_EQ(records[0].commandLine, row.entry);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string planted = row.planted != nullptr ? kit_ + "\\" + row.planted : "";
        if (!planted.empty())
            CopyFileOrDie(probe_, planted);
        check(row);
        if (!planted.empty())
            DeleteFileA(planted.c_str());
    }
}

} // namespace
