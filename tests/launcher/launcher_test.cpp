// Ferrwind.exe end to end: the real program under Wine, in a kit folder made for each test,
// with a registered product, a launch list of test commands (launchprobe) that record what
// they were given, and a watcher that reads each message box and presses OK.
#include "boxwatch.h"
#include "childprocess.h"
#include "proberecords.h"
#include "testsupport.h"

#include "snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Bounds every launcher run: a hang fails the test instead of stopping the run.
constexpr DWORD kRunLimitMs = 60000;

const char kHotfixError[] = "This hotfix is valid only for Quarvex 6.02.";

using proberecords::Labels;
using proberecords::Record;

std::string Texts(const std::vector<boxwatch::Box>& boxes)
{
    std::string texts;
    for (const boxwatch::Box& box : boxes)
        texts += "\n  " + boxwatch::Describe(box);
    return texts;
}

using LauncherRun = RunResult;

// Starts the launcher with `tail`, watching its boxes, within the time limit.
LauncherRun RunLauncherW(const std::wstring& exe, const std::wstring& tail,
                         RunOptions start = RunOptions())
{
    start.watchBoxes = true;
    start.timeoutMs = kRunLimitMs;
    const LauncherRun run =
        RunProcess(L"\"" + exe + L"\"" + (tail.empty() ? L"" : L" " + tail), start);
    if (!run.started)
        ADD_FAILURE() << "cannot start the launcher, error " << run.startError;
    return run;
}
LauncherRun RunLauncher(const std::wstring& exe, const std::string& tail,
                        RunOptions start = RunOptions())
{
    return RunLauncherW(exe, Widen(tail), start);
}

std::string Starting(const std::string& v)
{
    return "Starting Process [" + v + "]";
}
std::string Launching(const std::string& v, const char* code)
{
    return "Something went wrong while Launching the process [" + v + "]; @ERR=" + code;
}
std::string Finished(const std::string& v)
{
    return "Finished Process [" + v + "]";
}

// Every box that the launcher shows outside the release check is a debug notice: caption
// "DEBUG", topmost. `expected` are their texts in order.
void ExpectNotices(const LauncherRun& run, const std::vector<std::string>& expected,
                   const std::string& label)
{
    ASSERT_EQ(run.boxes.size(), expected.size()) << label << ", boxes:" << Texts(run.boxes);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.boxes[i].caption, "DEBUG") << label << ", box " << i;
        EXPECT_EQ(run.boxes[i].text, expected[i]) << label << ", box " << i;
        EXPECT_TRUE(run.boxes[i].topmost) << label << ", box " << i;
    }
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProductKey();
        scratch_ = MakeScratchDir("launcher");
        InstallProduct(scratch_ + "\\product", "v6_2_0_0");
        kit_ = scratch_ + "\\kit";
        MakeDirOrDie(kit_);
        launcher_ = kit_ + "\\Ferrwind.exe";
        CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher_);
        probe_ = kit_ + "\\launchprobe.exe";
        CopyFileOrDie(ExeDir() + "\\launchprobe.exe", probe_);
        elsewhere_ = scratch_ + "\\elsewhere";
        MakeDirOrDie(elsewhere_);
        // A launch list where the launcher is started from: it must never be read.
        WriteFileText(elsewhere_ + "\\Ferrwind.ini",
                      "[Ferrowind]\napp1=\"" + probe_ + "\" label=decoy\n");
        log_ = scratch_ + "\\probe.log";
        SetEnvironmentVariableA("KIT_PROBE_LOG", log_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("KIT_PROBE_LOG", nullptr);
        ClearProductKey();
        RemoveTree(scratch_);
    }

    // The probe, quoted, as a launch list names it.
    std::string Probe() const
    {
        return "\"" + probe_ + "\"";
    }
    std::string Probe(const std::string& label) const
    {
        return Probe() + " label=" + label;
    }
    std::string Missing() const
    {
        return "\"" + kit_ + "\\missing.exe\" label=m";
    }
    void WriteList(const std::string& text) const
    {
        WriteFileText(kit_ + "\\Ferrwind.ini", text);
    }
    // Runs the launcher from `elsewhere_` and starts each test from a fresh log.
    LauncherRun Run(const std::string& tail, RunOptions start = RunOptions())
    {
        return RunExpecting(tail, 0, start);
    }
    // The same for a run that must end with `exitCode`.
    LauncherRun RunExpecting(const std::string& tail, DWORD exitCode,
                             RunOptions start = RunOptions())
    {
        return RunExpectingW(Widen(tail), exitCode, start);
    }
    // The same with a tail that may hold characters the ANSI code page lacks.
    LauncherRun RunExpectingW(const std::wstring& tail, DWORD exitCode,
                              RunOptions start = RunOptions())
    {
        DeleteFileA(log_.c_str());
        if (start.directory.empty())
            start.directory = Widen(elsewhere_);
        LauncherRun run = RunLauncherW(Widen(launcher_), tail, start);
        EXPECT_TRUE(run.finished) << "the launcher did not end within the time limit";
        EXPECT_EQ(run.exitCode, exitCode) << Narrow(tail);
        return run;
    }
    // The launcher `exe`, started from `elsewhere_` with each of `tails`, runs nothing and
    // shows only "Abnormal Termination" in debug mode.
    void ExpectNothingRuns(const std::wstring& exe, const std::vector<std::string>& tails)
    {
        for (const std::string& tail : tails) {
            DeleteFileA(log_.c_str());
            RunOptions start;
            start.directory = Widen(elsewhere_);
            const LauncherRun run = RunLauncher(exe, tail, start);
            EXPECT_TRUE(run.finished) << tail;
            EXPECT_EQ(run.exitCode, 0u) << tail;
            ExpectNotices(run,
                          tail == "/DEBUG" ? std::vector<std::string>{"Abnormal Termination"}
                                           : std::vector<std::string>(),
                          tail);
            EXPECT_EQ(Labels(Records()), "") << tail;
        }
    }
    std::vector<Record> Records() const
    {
        return proberecords::Read(log_);
    }

    std::string scratch_, kit_, launcher_, probe_, elsewhere_, log_;
};

TEST_F(LauncherTest, OptionsInTheTail)
{
    WriteList("[Ferrowind]\napp1=" + Missing() + "\napp2=" + Probe("b") + "\n");
    const std::vector<std::string> all = {Starting(Missing()), Launching(Missing(), "0x2"),
                                          Finished(Missing()), Starting(Probe("b")),
                                          Finished(Probe("b"))};
    const std::vector<std::string> first(all.begin(), all.begin() + 3);
    struct Row {
        const char* label;
        const char* tail;
        bool debug;
        bool exitOnFail;
    };
    const Row rows[] = {
        {"no options", "", false, false},
        {"/DEBUG", "/DEBUG", true, false},
        {"/EXITONFAIL", "/EXITONFAIL", false, true},
        {"both, exit-on-failure first, no blank", "/EXITONFAIL/DEBUG", true, true},
        {"both, blank between", "/DEBUG /EXITONFAIL", true, true},
        {"lower case turns nothing on", "/debug /exitonfail", false, false},
        {"inside longer words", "x/DEBUGGING /EXITONFAILURE", true, true},
        {"other text only", "/D /EXIT", false, false},
    };
    for (const Row& row : rows) {
        const LauncherRun run = Run(row.tail);
        ExpectNotices(run, row.debug ? (row.exitOnFail ? first : all) : std::vector<std::string>(),
                      row.label);
        EXPECT_EQ(Labels(Records()), row.exitOnFail ? "" : "b") << row.label;
    }
}

TEST_F(LauncherTest, RefusesEveryOtherRelease)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    const std::string product = scratch_ + "\\other";
    struct Row {
        const char* label;
        const char* fixture; // nullptr: no UI library in the product folder
        int install;         // 1: own registry view, 2: the other one, 0: not registered
        const char* tail;
    };
    const Row rows[] = {
        {"release 6.3", "v6_3_0_0", 1, ""},
        {"release 6.1", "v6_1_0_0", 1, "/DEBUG"},
        {"release 6.20", "v6_20_0_0", 1, "/EXITONFAIL"},
        {"release 7.2", "v7_2_0_0", 1, "/EXITONFAIL /DEBUG"},
        {"product version 6.2, file version 6.3", "product6_2_file6_3", 1, "/DEBUG"},
        {"UI library without version resource", "noversion", 1, ""},
        {"UI library missing", nullptr, 1, "/DEBUG"},
        {"product not registered", "v6_2_0_0", 0, "/DEBUG"},
        {"product only in the other registry view", "v6_2_0_0", 2, ""},
    };
    for (const Row& row : rows) {
        ClearProductKey();
        RemoveTree(product);
        MakeDirOrDie(product);
        if (row.fixture != nullptr)
            CopyFileOrDie(FixturePath(row.fixture), product + "\\QXUI50.dll");
        if (row.install != 0)
            SetProductText(row.install == 1 ? View::Own : View::Other, "Location", product);

        const LauncherRun run = Run(row.tail);
        const bool debug = std::string(row.tail).find("/DEBUG") != std::string::npos;
        ASSERT_EQ(run.boxes.size(), debug ? 2u : 1u) << row.label << Texts(run.boxes);
        EXPECT_EQ(run.boxes[0].caption, "Hotfix Error") << row.label;
        EXPECT_EQ(run.boxes[0].text, kHotfixError) << row.label;
        EXPECT_TRUE(run.boxes[0].topmost) << row.label;
        if (debug) {
            EXPECT_EQ(run.boxes[1].caption, "DEBUG") << row.label;
            EXPECT_EQ(run.boxes[1].text, "Abnormal Termination") << row.label;
        }
        EXPECT_EQ(Labels(Records()), "") << row.label << ": the launch list was read";
    }
}

TEST_F(LauncherTest, AcceptsAnyBuildOfRelease602)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    for (const char* fixture : {"v6_2_0_0", "v6_2_99_1234", "file6_2_product7_0"}) {
        CopyFileOrDie(FixturePath(fixture), scratch_ + "\\product\\QXUI50.dll");
        const LauncherRun run = Run("");
        EXPECT_EQ(run.boxes.size(), 0u) << fixture << Texts(run.boxes);
        EXPECT_EQ(Labels(Records()), "a") << fixture;
    }
}

TEST_F(LauncherTest, StopRulesOfTheLaunchList)
{
    struct Row {
        const char* label;
        const char* tail;
        const char* list; // "{P}" is the quoted probe; nullptr: no launch list file
        const char* ran;
    };
    const Row rows[] = {
        {"no launch list file", "", nullptr, ""},
        {"no section Ferrowind", "", "[Ferrwind]\napp1={P} label=a\n", ""},
        {"section without app1", "", "[Ferrowind]\napp2={P} label=b\n", ""},
        {"a gap ends the list", "",
         "[Ferrowind]\napp1={P} label=a\napp2={P} label=b\napp4={P} label=d\n", "a b"},
        {"an empty app1 ends it before anything runs", "", "[Ferrowind]\napp1=\napp2={P} label=b\n",
         ""},
        {"a value of exactly %@% ends it", "",
         "[Ferrowind]\napp1={P} label=a\napp2=%@%\napp3={P} label=c\n", "a"},
        {"a value that only begins with %@% is a command", "",
         "[Ferrowind]\napp1=%@%x\napp2={P} label=b\n", "b"},
        // Last in the file, so that the lone lead byte stands right before the end.
        {"%@% and a lone lead byte is a command", "", "[Ferrowind]\napp2={P} label=b\napp1=%@%\x95",
         "b"},
        {"a key with a leading zero is never read", "", "[Ferrowind]\napp01={P} label=a\n", ""},
        {"app02 does not follow app1", "", "[Ferrowind]\napp1={P} label=a\napp02={P} label=b\n",
         "a"},
        {"the tenth entry follows the ninth, whatever the order in the file", "",
         "[Ferrowind]\napp10={P} label=10\napp1={P} label=1\napp2={P} label=2\n"
         "app3={P} label=3\napp4={P} label=4\napp5={P} label=5\napp6={P} label=6\n"
         "app7={P} label=7\napp8={P} label=8\napp9={P} label=9\n",
         "1 2 3 4 5 6 7 8 9 10"},
        {"an exit code of a command's own is a success", "/EXITONFAIL",
         "[Ferrowind]\napp1={P} label=a exit=5\napp2={P} label=b exit=-1\napp3={P} label=c\n",
         "a b c"},
        {"a command that cannot be started is skipped", "",
         "[Ferrowind]\napp1=missing-program.exe\napp2={P} label=b\n", "b"},
        {"exit-on-failure ends the list there", "/EXITONFAIL",
         "[Ferrowind]\napp1={P} label=a\napp2=missing-program.exe\napp3={P} label=c\n", "a"},
        {"a file that is not a program is skipped", "",
         "[Ferrowind]\napp1=Ferrwind.ini\napp2={P} label=b\n", "b"},
    };
    for (const Row& row : rows) {
        DeleteFileA((kit_ + "\\Ferrwind.ini").c_str());
        if (row.list != nullptr)
            WriteList(Fill(row.list, {{"{P}", Probe()}}));
        const LauncherRun run = Run(row.tail);
        EXPECT_EQ(run.boxes.size(), 0u) << row.label << Texts(run.boxes);
        EXPECT_EQ(Labels(Records()), row.ran) << row.label;
    }
}

TEST_F(LauncherTest, NoticeSequences)
{
    const std::string percent = Probe("pct") + " %s%d%x %% %1 %@%";
    struct Row {
        const char* label;
        std::string value;
        std::vector<std::string> notices;
    };
    const std::string notProgram = "\"" + kit_ + "\\Ferrwind.ini\" x";
    const Row rows[] = {
        {"success with an exit code of its own",
         Probe("a") + " exit=7",
         {Starting(Probe("a") + " exit=7"), Finished(Probe("a") + " exit=7")}},
        {"missing program",
         Missing(),
         {Starting(Missing()), Launching(Missing(), "0x2"), Finished(Missing())}},
        {"not a program: the code in lower case",
         notProgram,
         {Starting(notProgram), Launching(notProgram, "0xc1"), Finished(notProgram)}},
        {"% characters are shown unchanged", percent, {Starting(percent), Finished(percent)}},
    };
    for (const Row& row : rows) {
        WriteList("[Ferrowind]\napp1=" + row.value + "\n");
        const LauncherRun run = Run("/DEBUG");
        ExpectNotices(run, row.notices, row.label);
    }
    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].commandLine, percent);
}

TEST_F(LauncherTest, WhatEachCommandReceives)
{
    const std::vector<std::string> values = {
        Probe("a") + " \"two words\"  \"\" 'single' %PATH% ^& |",
        "\"" + probe_ + " label=b\"",        // the quotes around the whole value are stripped
        probe_ + " label=c \"quoted last\"", // a plain program path
        // Quoted first and last: one more pair of quotes around it all keeps both.
        "\"" + Probe("d") + " \"quoted last\"\"",
    };
    std::string list = "[Ferrowind]\n";
    for (size_t i = 0; i < values.size(); ++i)
        list += "app" + std::to_string(i + 1) + "=" + values[i] + "\n";
    WriteList(list);
    // The launcher itself is started unlike a default process: with a window state and a
    // title of its own, at idle priority and with an inheritable handle. None of it may reach
    // the commands.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE event = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    SetEnvironmentVariableA("KIT_PROBE_EVENT",
                            std::to_string(reinterpret_cast<UINT_PTR>(event)).c_str());
    wchar_t title[] = L"the launcher's own title";
    RunOptions start;
    start.inheritHandles = true;
    start.creationFlags = IDLE_PRIORITY_CLASS;
    start.startup.dwFlags = STARTF_USESHOWWINDOW;
    start.startup.wShowWindow = SW_SHOWMINNOACTIVE;
    start.startup.lpTitle = title;
    const LauncherRun run = Run("", start);
    SetEnvironmentVariableA("KIT_PROBE_EVENT", nullptr);

    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "a command inherited the launcher's handle";
    CloseHandle(event);
    const std::vector<Record> records = Records();
    ASSERT_EQ(Labels(records), "a b c d") << "the list beside the launcher was not read";
    const std::string expectedLines[] = {values[0], probe_ + " label=b", values[2],
                                         Probe("d") + " \"quoted last\""};
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        SCOPED_TRACE(r.label);
        EXPECT_EQ(r.commandLine, expectedLines[i]);
        EXPECT_EQ(lstrcmpiA(r.cwd.c_str(), kit_.c_str()), 0) << r.cwd;
        EXPECT_EQ(r.flags, 0u) << "start-up flags were handed on";
        EXPECT_NE(r.title, "the launcher's own title");
        EXPECT_EQ(r.priority, static_cast<unsigned long>(NORMAL_PRIORITY_CLASS));
        EXPECT_EQ(r.eventSet, 0);
    }
}

TEST_F(LauncherTest, CommandsRunOneAfterAnotherAndTheListIsNeverReadAhead)
{
    // The second command adds the third entry while it runs; the third then runs too.
    WriteList("[Ferrowind]\napp1=" + Probe("a") + " sleep=300\napp2=" + Probe("b") +
              " sleep=300 addentry=app3\n");
    const LauncherRun run = Run("");
    const std::vector<Record> records = Records();
    ASSERT_EQ(Labels(records), "a b added");
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_LE(records[i - 1].end, records[i].start)
            << records[i].label << " started before " << records[i - 1].label << " had ended";
}

// In debug mode each command starts only once its starting notice is dismissed, and its
// finished notice appears only once it has ended. The watcher keeps each starting notice open
// for a while and each command runs for a while, so that a command started early, or a notice
// shown before the end, shows in the times.
TEST_F(LauncherTest, NoticesFrameEachCommandInTime)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + " sleep=300\napp2=" + Probe("b") +
              " sleep=300\n");
    RunOptions start;
    start.onBox = [](size_t, const boxwatch::Box& box, HANDLE) {
        if (box.text.rfind("Starting", 0) == 0)
            Sleep(400);
    };
    const LauncherRun run = Run("/DEBUG", start);
    const std::string a = Probe("a") + " sleep=300";
    const std::string b = Probe("b") + " sleep=300";
    ExpectNotices(run, {Starting(a), Finished(a), Starting(b), Finished(b)}, "timing");
    const std::vector<Record> records = Records();
    ASSERT_EQ(Labels(records), "a b");
    ASSERT_EQ(run.boxes.size(), 4u);
    for (size_t i = 0; i < records.size(); ++i) {
        const boxwatch::Box& starting = run.boxes[2 * i];
        const boxwatch::Box& finished = run.boxes[2 * i + 1];
        EXPECT_LE(starting.dismissedAt, records[i].start)
            << records[i].label << " started before its starting notice was dismissed";
        EXPECT_LE(records[i].end, finished.seenAt)
            << "the finished notice of " << records[i].label << " appeared before it ended";
    }
}

// The release is judged before the launcher makes its own folder current: a relative
// "Location" names the product folder under the directory that the launcher inherited, never
// the one under the kit folder.
TEST_F(LauncherTest, JudgesTheReleaseFromTheInheritedCurrentDirectory)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    SetProductText(View::Own, "Location", "product");
    MakeDirOrDie(elsewhere_ + "\\product");
    MakeDirOrDie(kit_ + "\\product");
    struct Row {
        const char* label;
        const char* inherited; // the library under the inherited current directory
        const char* kit;       // the library under the kit folder
        bool accepted;
    };
    const Row rows[] = {
        {"6.02 where it was started, 6.3 in the kit", "v6_2_0_0", "v6_3_0_0", true},
        {"6.3 where it was started, 6.02 in the kit", "v6_3_0_0", "v6_2_0_0", false},
    };
    for (const Row& row : rows) {
        CopyFileOrDie(FixturePath(row.inherited), elsewhere_ + "\\product\\QXUI50.dll");
        CopyFileOrDie(FixturePath(row.kit), kit_ + "\\product\\QXUI50.dll");
        const LauncherRun run = Run("");
        ASSERT_EQ(run.boxes.size(), row.accepted ? 0u : 1u) << row.label << Texts(run.boxes);
        if (!row.accepted)
            EXPECT_EQ(run.boxes[0].text, kHotfixError) << row.label;
        EXPECT_EQ(Labels(Records()), row.accepted ? "a" : "") << row.label;
    }
}

TEST_F(LauncherTest, ValuesAtTheLengthLimitOf260)
{
    // "{P} label=L pad=xxx..." of exactly `length` bytes; `wide` puts a double-byte character
    // (lead byte 0x88) on bytes 260 and 261.
    auto value = [this](const std::string& label, size_t length, bool wide) {
        std::string v = Probe(label) + " pad=";
        while (v.size() < length)
            v += 'x';
        if (wide)
            v.replace(259, 2, "\x88\x9f");
        return v;
    };
    const bool doubleByte = IsDoubleByteRun();
    struct Row {
        const char* label;
        std::string value;
        const char* tail;
        bool runs;
        size_t shown; // bytes shown in the notices
        const char* ran;
    };
    const Row rows[] = {
        {"260 characters run as they are", value("a", 260, false), "/DEBUG", true, 260, "a b"},
        {"261 characters never run", value("a", 261, false), "/DEBUG", false, 260, "b"},
        {"261 characters end the list in exit-on-failure mode", value("a", 261, false),
         "/DEBUG /EXITONFAIL", false, 260, ""},
        {"900 characters never run", value("a", 900, false), "/DEBUG", false, 260, "b"},
        {"a double-byte character across the limit is not cut in half", value("a", 300, true),
         "/DEBUG", false, doubleByte ? 259u : 260u, "b"},
    };
    for (const Row& row : rows) {
        ASSERT_GT(row.value.size(), 259u);
        WriteList("[Ferrowind]\napp1=" + row.value + "\napp2=" + Probe("b") + "\n");
        const LauncherRun run = Run(row.tail);
        const std::string shown = row.value.substr(0, row.shown);
        std::vector<std::string> notices = {Starting(shown), Finished(shown)};
        if (!row.runs)
            notices.insert(notices.begin() + 1, Launching(shown, "0xce"));
        if (std::string(row.ran).find('b') != std::string::npos) {
            notices.push_back(Starting(Probe("b")));
            notices.push_back(Finished(Probe("b")));
        }
        ExpectNotices(run, notices, row.label);
        const std::vector<Record> records = Records();
        EXPECT_EQ(Labels(records), row.ran) << row.label;
        if (row.runs && !records.empty())
            EXPECT_EQ(records[0].commandLine, row.value) << row.label;
    }
}

TEST_F(LauncherTest, OwnFileNameWhoseLastSecondByteIsABackslash)
{
    if (!IsDoubleByteRun())
        GTEST_SKIP() << "only a double-byte code page has a second byte 0x5C";
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    for (const std::string name : {std::string("Ferrwind") + kHyo, std::string(kHyo)}) {
        launcher_ = kit_ + "\\" + name + ".exe";
        CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher_);
        const LauncherRun run = Run("/DEBUG");
        ExpectNotices(run, {Starting(Probe("a")), Finished(Probe("a"))}, name);
        const std::vector<Record> records = Records();
        ASSERT_EQ(Labels(records), "a") << name;
        EXPECT_EQ(lstrcmpiA(records[0].cwd.c_str(), kit_.c_str()), 0) << records[0].cwd;
    }
}

// A kit folder that the launcher's narrow view cannot name: GetModuleFileNameA hands back
// "?" for the character, so the folder cannot be made current. The list beside it cannot be
// reached, and the one where it was started must not be read instead.
TEST_F(LauncherTest, RunsNothingWhenItCannotEnterItsOwnFolder)
{
    const std::wstring folder = Widen(scratch_) + L"\\kit\xAC00";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring exe = folder + L"\\Ferrwind.exe";
    ASSERT_TRUE(CopyFileW(Widen(ExeDir() + "\\Ferrwind.exe").c_str(), exe.c_str(), FALSE));
    const std::string list = "[Ferrowind]\napp1=" + Probe("a") + "\n";
    HANDLE file = CreateFileW((folder + L"\\Ferrwind.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, list.data(), static_cast<DWORD>(list.size()), &written, nullptr);
    CloseHandle(file);

    ExpectNothingRuns(exe, {"/DEBUG", ""});
}

// A kit folder whose name the ANSI code page writes only approximately: the narrow own path
// names a twin folder, which holds a list of its own. Neither list may run: the twin's is
// someone else's, and the kit's own cannot be reached by its ANSI name.
TEST_F(LauncherTest, NeverRunsTheListOfATwinOfItsApproximatedFolder)
{
    const Approximated approximated = ApproximatedCharacter();
    const std::wstring folder = Widen(scratch_) + L"\\Hotfix Kit" + approximated.character;
    MakeDirOrDieW(folder);
    const std::wstring exe = folder + L"\\Ferrwind.exe";
    CopyFileOrDieW(Widen(ExeDir() + "\\Ferrwind.exe"), exe);
    WriteFileTextW(folder + L"\\Ferrwind.ini", "[Ferrowind]\napp1=" + Probe("own") + "\n");
    const std::string twin = scratch_ + "\\Hotfix Kit" + approximated.twinEnding;
    MakeDirOrDie(twin);
    WriteFileText(twin + "\\Ferrwind.ini", "[Ferrowind]\napp1=" + Probe("twin") + "\n");

    ExpectNothingRuns(exe, {"/DEBUG", "", "/EXITONFAIL"});
}

// A product folder that the ANSI code page writes only approximately names a twin folder with
// a release 6.02 library of its own. The product counts as not found, so the release is
// refused and the list never runs; a name that the code page writes exactly is found.
TEST_F(LauncherTest, RefusesAProductWhoseFolderOnlyATwinWouldAnswerFor)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    const TwinProducts products = MakeTwinProducts(scratch_, "v6_2_0_0", "v6_2_0_0", "v6_2_0_0");
    const std::wstring& real = products.real;
    const std::wstring& exact = products.exact;

    struct Row {
        const char* label;
        std::wstring location;
        bool accepted;
    };
    const Row rows[] = {
        {"approximated", real, false},
        {"written exactly", exact, true},
    };
    for (const Row& row : rows) {
        SetProductTextW(View::Own, "Location", REG_SZ, row.location);
        const LauncherRun run = Run("");
        if (row.accepted) {
            EXPECT_EQ(run.boxes.size(), 0u) << row.label << Texts(run.boxes);
            EXPECT_EQ(Labels(Records()), "a") << row.label;
        } else {
            ASSERT_EQ(run.boxes.size(), 1u) << row.label << Texts(run.boxes);
            EXPECT_EQ(run.boxes[0].caption, "Hotfix Error") << row.label;
            EXPECT_EQ(run.boxes[0].text, kHotfixError) << row.label;
            EXPECT_EQ(Labels(Records()), "") << row.label;
        }
    }
}

// The handles that process `pid` holds, from the system's handle list; -1 when the system
// gives no such list. (GetProcessHandleCount of another process reads 0 under Wine.)
long HandlesOf(DWORD pid)
{
    struct Entry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ULONG access;
    };
    using Query = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return -1;
    constexpr int kSystemHandleInformation = 16;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(kSystemHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0)
            break;
        if (status != static_cast<LONG>(0xC0000004) || buffer.size() > (64u << 20))
            return -1; // not STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(buffer.size() * 2);
    }
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    const Entry* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
    long held = 0;
    for (ULONG i = 0; i < count; ++i)
        held += entries[i].ownerPid == pid ? 1 : 0;
    return held;
}

TEST_F(LauncherTest, ClosesTheHandlesOfEachCommand)
{
    std::string list = "[Ferrowind]\n";
    constexpr int kCommands = 8;
    for (int i = 1; i <= kCommands; ++i)
        list += "app" + std::to_string(i) + "=" + Probe(std::to_string(i)) + "\n";
    WriteList(list);
    std::vector<long> counts;
    RunOptions start;
    start.onBox = [&](size_t, const boxwatch::Box& box, HANDLE launcher) {
        if (box.text.rfind("Starting", 0) == 0)
            counts.push_back(HandlesOf(GetProcessId(launcher)));
    };
    const LauncherRun run = Run("/DEBUG", start);
    ASSERT_EQ(counts.size(), static_cast<size_t>(kCommands)) << Texts(run.boxes);
    if (counts[0] <= 0)
        GTEST_SKIP() << "this system lists no handles of another process";
    // Two handles per command would leak without the closes: 12 from the second start to the
    // last.
    EXPECT_LE(counts.back(), counts[1] + 2) << "from " << counts[1] << " to " << counts.back();
}

TEST_F(LauncherTest, AFaultWhileTheListRunsIsReportedAndEndsTheProcessWithItsCode)
{
    // While the launcher shows its first notice, a thread started in it faults at once. The
    // launcher's own thread goes on and waits for a command that stays until the test lets
    // it go, so that only the fault can end the process: the launcher's filter reports it and
    // hands it on, and the process ends with the fault's code.
    const std::string release = "kit-launcher-release-" + std::to_string(GetCurrentProcessId());
    HANDLE released = CreateEventA(nullptr, TRUE, FALSE, release.c_str());
    ASSERT_NE(released, nullptr);
    const std::string command = Probe("a") + " waitevent=" + release;
    WriteList("[Ferrowind]\napp1=" + command + "\n");
    RunOptions start;
    start.onBox = [](size_t index, const boxwatch::Box&, HANDLE launcher) {
        if (index != 0)
            return;
        const auto nowhere = reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<UINT_PTR>(0x10));
        HANDLE thread = CreateRemoteThread(launcher, nullptr, 0, nowhere, nullptr, 0, nullptr);
        if (thread != nullptr)
            CloseHandle(thread);
    };
    DeleteFileA(log_.c_str());
    start.directory = Widen(elsewhere_);
    const LauncherRun run = RunLauncher(Widen(launcher_), "/DEBUG", start);
    SetEvent(released);
    for (int i = 0; i < 100 && Records().empty(); ++i)
        Sleep(100);
    CloseHandle(released);

    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << Texts(run.boxes);
    ExpectNotices(run, {Starting(command), "Abnormal Termination"}, "fault");
}

// ----- Unattended deployment: /SILENT, /LOG=PATH, /EXITCODE -----

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(LauncherTest, SilentShowsNoBox)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\napp2=" + Missing() + "\n");
    const std::string log = scratch_ + "\\silent.log";
    struct Row {
        const char* label;
        const char* fixture;
        std::string tail;
        const char* ran;
        std::vector<std::string> notices; // logged instead of shown
    };
    const Row rows[] = {
        {"refused", "v6_3_0_0", "/SILENT", "", {}},
        {"refused, with /DEBUG", "v6_3_0_0", "/SILENT /DEBUG", "", {}},
        {"refused, with /DEBUG and a log",
         "v6_3_0_0",
         "/DEBUG /SILENT /LOG=" + log,
         "",
         {"- notice: Abnormal Termination"}},
        {"accepted, with /DEBUG", "v6_2_0_0", "/SILENT /DEBUG", "a", {}},
        {"accepted, with /DEBUG and a log",
         "v6_2_0_0",
         "/LOG=" + log + " /DEBUG/SILENT",
         "a",
         {"- notice: " + Starting(Probe("a")), "- notice: " + Finished(Probe("a")),
          "- notice: " + Starting(Missing()), "- notice: " + Launching(Missing(), "0x2"),
          "- notice: " + Finished(Missing())}},
    };
    for (const Row& row : rows) {
        CopyFileOrDie(FixturePath(row.fixture), scratch_ + "\\product\\QXUI50.dll");
        DeleteFileA(log.c_str());
        const LauncherRun run = Run(row.tail);
        EXPECT_EQ(run.boxes.size(), 0u) << row.label << Texts(run.boxes);
        EXPECT_EQ(Labels(Records()), row.ran) << row.label;
        std::vector<std::string> notices;
        for (const std::string& step : StepLog(log))
            if (step.rfind("- notice: ", 0) == 0)
                notices.push_back(step);
        EXPECT_EQ(notices, row.notices) << row.label;
    }
}

// A command that ran, one that could not be started, one that asks for a restart, and a gap:
// every step in its order, with its key.
TEST_F(LauncherTest, TheLogRecordsEveryStep)
{
    const std::string a = Probe("a");
    const std::string c = Probe("c") + " exit=3010";
    WriteList("[Ferrowind]\napp1=" + a + "\napp2=" + Missing() + "\napp3=" + c +
              "\napp5=" + Probe("e") + "\n");
    const std::string log = scratch_ + "\\steps.log";
    RunExpecting("/EXITCODE /LOG=" + log, 3);
    EXPECT_EQ(Labels(Records()), "a c");
    const std::string library = ShortPathOf(scratch_ + "\\product\\QXUI50.dll");
    const std::vector<std::string> expected = {
        "- options: /LOG= /EXITCODE",
        "- log: " + log,
        "- release: " + library + ", file version 6.2.0.0; accepted",
        "app1 command: " + a,
        "app1 started: " + probe_,
        "app1 ended: exit code 0 after * ms",
        "app2 command: " + Missing(),
        "app2 not started: error 0x2",
        "app3 command: " + c,
        "app3 started: " + probe_,
        "app3 ended: exit code 3010 after * ms",
        "app4 end of list: no such entry, or the value %@%",
        "- result: 3: app2 cannot be started",
    };
    EXPECT_EQ(StepLog(log), expected) << Joined(StepLog(log));

    // Appended: a second run adds its lines after the first run's.
    RunExpecting("/LOG=" + log, 0);
    const std::vector<std::string> twice = StepLog(log);
    ASSERT_EQ(twice.size(), 2 * expected.size()) << Joined(twice);
    EXPECT_EQ(twice[expected.size()], "- options: /LOG=");
    EXPECT_EQ(twice.back(),
              "- result: 3: app2 cannot be started (the exit code is 0: no /EXITCODE)");
}

TEST_F(LauncherTest, TheLogOfARefusalAndOfAnUnusableOwnFolder)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    const std::string log = scratch_ + "\\refused.log";
    CopyFileOrDie(FixturePath("v6_3_0_0"), scratch_ + "\\product\\QXUI50.dll");
    RunExpecting("/SILENT /EXITCODE /LOG=" + log, 1);
    const std::string library = ShortPathOf(scratch_ + "\\product\\QXUI50.dll");
    EXPECT_EQ(StepLog(log),
              (std::vector<std::string>{"- options: /SILENT /LOG= /EXITCODE", "- log: " + log,
                                        "- release: " + library + ", file version 6.3.0.0; refused",
                                        "- result: 1: this release is refused"}));

    ClearProductKey();
    DeleteFileA(log.c_str());
    RunExpecting("/SILENT /EXITCODE /LOG=" + log, 1);
    EXPECT_EQ(StepLog(log)[2], "- release: no UI library of a registered product; refused");

    // A kit folder that the ANSI code page writes only approximately: nothing runs, and the
    // log says why.
    InstallProduct(scratch_ + "\\product");
    CopyFileOrDie(FixturePath("v6_2_0_0"), scratch_ + "\\product\\QXUI50.dll");
    const std::wstring folder = Widen(scratch_) + L"\\kit " + ApproximatedCharacter().character;
    MakeDirOrDieW(folder);
    CopyFileOrDieW(Widen(launcher_), folder + L"\\Ferrwind.exe");
    WriteFileTextW(folder + L"\\Ferrwind.ini", "[Ferrowind]\napp1=" + Probe("a") + "\n");
    DeleteFileA(log.c_str());
    RunOptions start;
    start.directory = Widen(elsewhere_);
    const LauncherRun run =
        RunLauncher(folder + L"\\Ferrwind.exe", "/SILENT /EXITCODE /LOG=" + log, start);
    EXPECT_EQ(run.exitCode, 2u);
    const std::vector<std::string> steps = StepLog(log);
    ASSERT_EQ(steps.size(), 5u) << Joined(steps);
    EXPECT_EQ(steps[3], "- own folder: not used, the ANSI code page writes its name only "
                        "approximately; nothing is run");
    EXPECT_EQ(steps[4], "- result: 2: the own folder cannot be used");
    EXPECT_EQ(Labels(Records()), "");
}

// A short-path lookup that fails for a library that is there (a folder on the way held open
// for deletion) refuses nothing: the launcher judges the library by its long path, and says
// so in its log.
// A library path that Windows' ANSI file functions would not take (more than 259 characters,
// MAX_PATH with its terminator) finds no library, also where Wine would take it: the release
// is refused, nothing runs, and the log says that no library was found.
TEST_F(LauncherTest, RefusesALibraryPathLongerThanTheFileFunctionsTake)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    const std::string log = scratch_ + "\\limit.log";
    for (const LibraryPathRow& row : LibraryPathsAtTheLimit()) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        DeleteFileA(log.c_str());
        const std::string root = scratch_ + "\\deep";
        InstallProductAtPathLength(root, row, "v6_2_0_0");
        RunExpecting("/SILENT /EXITCODE /LOG=" + log, row.found ? 0 : 1);
        RemoveTree(root);
        const std::vector<std::string> steps = StepLog(log);
        ASSERT_GE(steps.size(), 3u);
        if (row.found)
            EXPECT_NE(steps[2].find("file version 6.2.0.0; accepted"), std::string::npos)
                << steps[2];
        else
            EXPECT_EQ(steps[2], "- release: no UI library of a registered product; refused");
        EXPECT_EQ(Labels(Records()), row.found ? "a" : "");
    }
}

TEST_F(LauncherTest, JudgesTheLibraryByItsLongPathWhenNoShortPathCanBeMade)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    const std::string library = scratch_ + "\\product\\QXUI50.dll";
    const std::string log = scratch_ + "\\held.log";
    struct Row {
        const char* label;
        const char* fixture;
        DWORD exitCode;
        const char* verdict;
        const char* ran;
    };
    const Row rows[] = {
        {"release 6.2", "v6_2_0_0", 0, "file version 6.2.0.0; accepted", "a"},
        {"release 6.3", "v6_3_0_0", 1, "file version 6.3.0.0; refused", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CopyFileOrDie(FixturePath(row.fixture), library);
        DeleteFileA(log.c_str());
        const HANDLE held = HoldForDeletion(scratch_ + "\\product");
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        char lookup[MAX_PATH] = {};
        EXPECT_EQ(GetShortPathNameA(library.c_str(), lookup, MAX_PATH), 0u)
            << "the lookup must fail, or the row shows nothing";
        RunExpecting("/SILENT /EXITCODE /LOG=" + log, row.exitCode);
        CloseHandle(held);
        const std::vector<std::string> steps = StepLog(log);
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(steps[2], "- release: " + library + ", " + row.verdict);
        EXPECT_EQ(Labels(Records()), row.ran);
    }
}

// A launcher renamed to a name shorter than that of its list starts from a folder where the
// list's path passes the 259 characters that the profile functions open: it would find no
// list there and end as if the list were empty. It runs nothing and says why instead.
TEST_F(LauncherTest, RunsNothingWhereItsListIsOutOfReach)
{
    const std::string log = scratch_ + "\\deep.log";
    struct Row {
        const char* label;
        size_t listPath; // the full path of Ferrwind.ini in the folder
        DWORD exitCode;
        const char* ran;
    };
    const Row rows[] = {
        {"a list of 259 characters", 259, 0, "deep"},
        {"a list of 260 characters", 260, 2, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string root = scratch_ + "\\deep";
        const std::string folder =
            MakeDeepFolder(root, row.listPath - std::string("\\Ferrwind.ini").size());
        CopyFileOrDieW(Widen(launcher_), AnyLengthW(folder + "\\HF3.exe"));
        WriteFileTextW(AnyLengthW(folder + "\\Ferrwind.ini"),
                       "[Ferrowind]\napp1=" + Probe("deep") + "\n");
        DeleteFileA(log.c_str());
        DeleteFileA(log_.c_str());
        RunOptions start;
        start.directory = Widen(elsewhere_);
        const LauncherRun run =
            RunLauncher(Widen(folder + "\\HF3.exe"), "/SILENT /EXITCODE /LOG=" + log, start);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(Labels(Records()), row.ran);
        const std::vector<std::string> steps = StepLog(log);
        if (row.exitCode == 2) {
            ASSERT_EQ(steps.size(), 5u) << Joined(steps);
            EXPECT_EQ(steps[3], "- own folder: not used, the path of its list would be longer "
                                "than 259 characters; nothing is run");
        }
        RemoveTree(root);
    }
}

// Where the log goes, and what becomes of a log that cannot be written.
TEST_F(LauncherTest, WhereTheLogGoes)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\n");
    MakeDirOrDie(scratch_ + "\\my logs");
    MakeDirOrDie(scratch_ + "\\folder.log");
    struct Row {
        std::string label;
        std::string option;
        std::string file; // where the log must be; empty: no log anywhere
        DWORD exitCode;
    };
    std::vector<Row> rows = {
        {"a full path", "/LOG=" + scratch_ + "\\full.log", scratch_ + "\\full.log", 0},
        {"quoted, with blanks", "/LOG=\"" + scratch_ + "\\my logs\\x y.log\"",
         scratch_ + "\\my logs\\x y.log", 0},
        {"relative: in the launcher's own folder", "/LOG=relative.log", kit_ + "\\relative.log", 0},
        {"a folder has its name", "/LOG=" + scratch_ + "\\folder.log", "", 5},
        {"its folder does not exist", "/LOG=" + scratch_ + "\\none\\x.log", "", 5},
        {"empty", "/LOG=", "", 5},
        {"empty and quoted", "/LOG=\"\"", "", 5},
        {"given twice", "/LOG=" + scratch_ + "\\one.log /LOG=" + scratch_ + "\\two.log", "", 5},
    };
    // The ANSI file functions take a path of MAX_PATH with its terminator: a longer log is
    // refused before it is opened, on both bitnesses.
    std::vector<std::string> candidates = {scratch_ + "\\full.log", scratch_ + "\\my logs\\x y.log",
                                           kit_ + "\\relative.log", elsewhere_ + "\\relative.log",
                                           scratch_ + "\\one.log",  scratch_ + "\\two.log",
                                           scratch_ + "\\my"};
    for (const size_t length : {258, 259, 260, 261}) {
        const std::string path =
            scratch_ + "\\" + std::string(length - scratch_.size() - 5, 'x') + ".log";
        ASSERT_EQ(path.size(), length);
        const bool taken = length <= 259;
        rows.push_back({"a path of " + std::to_string(length) + " characters", "/LOG=" + path,
                        taken ? path : "", taken ? 0u : 5u});
        candidates.push_back(path);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const LauncherRun run = RunExpecting("/EXITCODE /SILENT " + row.option, row.exitCode);
        EXPECT_EQ(Labels(Records()), "a") << row.label << ": the hotfix must run all the same";
        for (const std::string& candidate : candidates) {
            EXPECT_EQ(Exists(candidate), candidate == row.file) << row.label << ": " << candidate;
        }
        if (!row.file.empty()) {
            const std::vector<std::string> steps = StepLog(row.file);
            ASSERT_FALSE(steps.empty()) << row.label;
            EXPECT_EQ(steps.back(), "- result: 0: every command started and ended with 0 or 1707")
                << row.label;
            DeleteFileA(row.file.c_str());
        }
    }
}

// A log path is used only as written, and the log is never a file of the kit nor a device: a
// PATH that the ANSI code page writes only approximately would name a twin file or folder,
// which anyone may have made; the launch list or the launcher's own file, by any name, would
// be changed (a log line appended to a list whose last line has no line end becomes part of
// its last command); a device keeps no log. No log is written anywhere, the list runs as
// written, and the answer is 5. Exact names, and an approximated character elsewhere on the
// command line, still give a log.
TEST_F(LauncherTest, TheLogIsOnlyTheFileNamedAndNeverAFileOfTheKit)
{
    // No line end after the last line.
    const std::string list = "[Ferrowind]\napp1=" + Probe("a");
    const std::string program = ReadFileText(launcher_);
    WriteList(list);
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
        const std::string& label = row.label;
        // Each row from an untouched kit, whatever the row before did.
        WriteList(list);
        CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", launcher_);
        for (const char* other : programs)
            CopyFileOrDie(ExeDir() + "\\" + other, kit_ + "\\" + other);
        // Nothing in the kit changes, nor is a file made there (under Wine "NAME:stream" would
        // be a new file of that very name).
        const std::set<std::string> kitBefore = SnapshotTree(kit_);
        // Also with a character that the code page lacks elsewhere on the command line.
        const std::wstring lacking = ApproximatedCharacter().character;
        for (const std::wstring& before : {std::wstring(), L"x" + lacking + L" "}) {
            RunExpectingW(L"/SILENT /EXITCODE " + before + L"/LOG=" + row.path,
                          row.written ? 0 : 5);
            const std::vector<Record> records = Records();
            EXPECT_EQ(Labels(records), "a") << label;
            if (!records.empty())
                EXPECT_EQ(records[0].commandLine, Probe("a")) << label;
        }
        EXPECT_EQ(ReadFileText(kit_ + "\\Ferrwind.ini"), list) << label;
        EXPECT_TRUE(ReadFileText(launcher_) == program) << label << ": the launcher was changed";
        EXPECT_EQ(SnapshotDifference(kitBefore, SnapshotTree(kit_), {}), std::vector<std::string>{})
            << label;
        if (!row.twin.empty())
            EXPECT_FALSE(ExistsUnderNameOrTwin(row)) << label << ": " << row.twin;
        if (row.written) {
            // Both runs' lines, each run ending with its result.
            const std::vector<std::string> steps = StepLog(Narrow(row.path));
            const std::string result =
                "- result: 0: every command started and ended with 0 or 1707";
            EXPECT_EQ(std::count(steps.begin(), steps.end(), result), 2) << label << Joined(steps);
            ASSERT_FALSE(steps.empty()) << label;
            EXPECT_EQ(steps.back(), result) << label;
        }
    }
}

// Where the kit has no launch list, a log named as the list would make one: a file written in
// the kit folder, and the very file the launcher reads. It is refused before it is opened:
// nothing is made or written anywhere, and the answer is 5.
TEST_F(LauncherTest, TheLogNeverMakesTheMissingLaunchList)
{
    DeleteFileA((kit_ + "\\Ferrwind.ini").c_str());
    for (const LogPathRow& row : LogPathsMakingTheMissingList(kit_)) {
        const std::set<std::string> before = SnapshotTree(scratch_);
        RunExpectingW(L"/SILENT /EXITCODE /LOG=" + row.path, 5);
        EXPECT_EQ(GetFileAttributesA((kit_ + "\\Ferrwind.ini").c_str()), INVALID_FILE_ATTRIBUTES)
            << row.label << ": the launcher made the list";
        EXPECT_EQ(SnapshotDifference(before, SnapshotTree(scratch_), {}),
                  std::vector<std::string>{})
            << row.label;
        DeleteFileA((kit_ + "\\Ferrwind.ini").c_str());
    }
}

// A log viewer holds the log open, sharing read and write, and reads it while the launcher
// runs: each step is there before the next one begins.
TEST_F(LauncherTest, TheLogCanBeReadWhileItGrows)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + "\napp2=" + Probe("b") + "\n");
    const std::string log = scratch_ + "\\growing.log";
    HANDLE viewer = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    std::vector<std::string> seen; // what the viewer saw at each starting notice
    RunOptions start;
    start.onBox = [&](size_t, const boxwatch::Box& box, HANDLE) {
        if (box.text.rfind("Starting", 0) != 0)
            return;
        char buffer[8192] = {};
        DWORD got = 0;
        SetFilePointer(viewer, 0, nullptr, FILE_BEGIN);
        ReadFile(viewer, buffer, sizeof buffer - 1, &got, nullptr);
        const std::vector<std::string> lines = SplitLines(std::string(buffer, got));
        seen.push_back(lines.empty() ? "" : lines.back().substr(24));
    };
    Run("/DEBUG /LOG=" + log, start);
    CloseHandle(viewer);
    EXPECT_EQ(seen, (std::vector<std::string>{"app1 command: " + Probe("a"),
                                              "app2 command: " + Probe("b")}));
    EXPECT_EQ(Labels(Records()), "a b");
}

// The log is text of the ANSI code page, as the list is: a command line's characters reach it
// byte for byte.
TEST_F(LauncherTest, TheLogHoldsTheCommandLineAsHandedOn)
{
    const std::string text = IsDoubleByteRun() ? std::string("\x95\x5C\x82\xA0") : "\xE9\xFC";
    const std::string command = Probe("a") + " " + text + " \"quoted arg\" 100%";
    WriteList("[Ferrowind]\napp1=" + command + "\n");
    const std::string log = scratch_ + "\\text.log";
    Run("/LOG=" + log);
    const std::vector<Record> records = Records();
    ASSERT_EQ(Labels(records), "a");
    EXPECT_EQ(records[0].commandLine, command);
    const std::vector<std::string> steps = StepLog(log);
    ASSERT_GE(steps.size(), 4u) << Joined(steps);
    EXPECT_EQ(steps[3], "app1 command: " + command);
}

// The exit code under /EXITCODE, read with GetExitCodeProcess: each code, and which one wins.
TEST_F(LauncherTest, TheExitCodeTellsTheOutcome)
{
    MakeDirOrDie(scratch_ + "\\unwritable.log");
    const std::string unwritable = " /LOG=" + scratch_ + "\\unwritable.log";
    const std::string overlong = Probe("long") + " pad=" + std::string(300, 'x');
    struct Row {
        const char* label;
        const char* fixture;
        std::string list; // "{P}": the probe, quoted; "{M}": a missing program; "" no list
        std::string options;
        DWORD exitCode;
        const char* ran;
    };
    const Row rows[] = {
        {"every command ends with 0 or 1707", "v6_2_0_0",
         "app1={P} label=a\napp2={P} label=b exit=1707\n", "", 0, "a b"},
        {"no launch list", "v6_2_0_0", "", "", 0, ""},
        {"the list ends before its first entry", "v6_2_0_0", "app1=\napp2={P} label=b\n", "", 0,
         ""},
        {"refused", "v6_3_0_0", "app1={P} label=a\n", "", 1, ""},
        {"refused, and the log fails too", "v6_3_0_0", "app1={P} label=a\n", unwritable, 1, ""},
        {"a command that cannot be started", "v6_2_0_0", "app1={M}\napp2={P} label=b\n", "", 3,
         "b"},
        {"an entry over 260 characters", "v6_2_0_0", "app1=" + overlong + "\napp2={P} label=b\n",
         "", 3, "b"},
        {"a command's own failure", "v6_2_0_0", "app1={P} label=a exit=5\n", "", 4, "a"},
        {"a start failure before a command's own failure", "v6_2_0_0",
         "app1={M}\napp2={P} label=b exit=5\n", "", 3, "b"},
        {"a command's own failure before a start failure", "v6_2_0_0",
         "app1={P} label=a exit=5\napp2={M}\n", "", 4, "a"},
        {"1618", "v6_2_0_0", "app1={P} label=a exit=1618\n", "", 1618, "a"},
        {"1641", "v6_2_0_0", "app1={P} label=a exit=1641\n", "", 1641, "a"},
        {"3010", "v6_2_0_0", "app1={P} label=a exit=3010\n", "", 3010, "a"},
        {"a failure together with 3010", "v6_2_0_0",
         "app1={P} label=a exit=3010\napp2={P} label=b exit=7\n", "", 4, "a b"},
        {"1641 together with 3010", "v6_2_0_0",
         "app1={P} label=a exit=3010\napp2={P} label=b exit=1641\n", "", 1641, "a b"},
        {"1618 together with 1641", "v6_2_0_0",
         "app1={P} label=a exit=1641\napp2={P} label=b exit=1618\n", "", 1618, "a b"},
        {"the log cannot be written", "v6_2_0_0", "app1={P} label=a\n", unwritable, 5, "a"},
        {"the log fails, and a command needs a restart", "v6_2_0_0", "app1={P} label=a exit=3010\n",
         unwritable, 3010, "a"},
        {"/EXITONFAIL goes on after a command's own failure", "v6_2_0_0",
         "app1={P} label=a exit=5\napp2={P} label=b\n", " /EXITONFAIL", 4, "a b"},
        {"/EXITONFAIL ends the list at a start failure", "v6_2_0_0", "app1={M}\napp2={P} label=b\n",
         " /EXITONFAIL", 3, ""},
    };
    for (const Row& row : rows) {
        CopyFileOrDie(FixturePath(row.fixture), scratch_ + "\\product\\QXUI50.dll");
        DeleteFileA((kit_ + "\\Ferrwind.ini").c_str());
        if (!row.list.empty())
            WriteList("[Ferrowind]\n" + Fill(row.list, {{"{P}", Probe()}, {"{M}", Missing()}}));
        const LauncherRun run = RunExpecting("/SILENT /EXITCODE" + row.options, row.exitCode);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.label;
        EXPECT_EQ(Labels(Records()), row.ran) << row.label;
        // Without /EXITCODE the same run ends with 0.
        RunExpecting("/SILENT" + row.options, 0);
    }
}

// With every new option on, nothing is written but the log: the registry and the kit's and
// the product's folders are as they were, apart from the one log file.
TEST_F(LauncherTest, NothingIsWrittenButTheLog)
{
    WriteList("[Ferrowind]\napp1=" + Probe("a") + " exit=3010\napp2=" + Missing() + "\n");
    const std::set<std::string> registry = SnapshotRegistry();
    const std::set<std::string> kit = SnapshotTree(kit_);
    const std::set<std::string> product = SnapshotTree(scratch_ + "\\product");
    RunExpecting("/SILENT /DEBUG /EXITONFAIL /EXITCODE /LOG=hotfix.log", 3);
    EXPECT_EQ(SnapshotDifference(registry, SnapshotRegistry(), kWineDeviceRecords),
              std::vector<std::string>{});
    const std::vector<std::string> kitChanges = SnapshotDifference(kit, SnapshotTree(kit_), {});
    ASSERT_EQ(kitChanges.size(), 1u) << Joined(kitChanges);
    EXPECT_EQ(kitChanges[0].rfind("+ hotfix.log size ", 0), 0u) << kitChanges[0];
    EXPECT_EQ(SnapshotDifference(product, SnapshotTree(scratch_ + "\\product"), {}),
              std::vector<std::string>{});
}

} // namespace
