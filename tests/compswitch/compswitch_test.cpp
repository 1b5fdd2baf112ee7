// The real compswitch.exe, run as a separate process against logging test builds of the UI
// library. What the library received, in order, is read back from its log.
#include "childprocess.h"
#include "snapshot.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr DWORD kRunTimeoutMs = 30000;
constexpr const char kProductCode[] = "{5A1C-QX-0702}";

std::string SwitchPath()
{
    return ExeDir() + "\\compswitch.exe";
}

// What the test library logs for a product code: its length and its bytes in hexadecimal.
std::string DescribeCode(const std::string& code)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = std::to_string(code.size()) + ":";
    for (unsigned char byte : code) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// The log line of a start or stop request as the switch must make it.
std::string Request(const std::string& entryPoint, const std::string& code = kProductCode)
{
    return entryPoint + " window=desktop code=" + DescribeCode(code) + " delta=Delta zero=0";
}

const std::string kStart = Request("RuStartComponent");
const std::string kStop = Request("RuStopComponent");
const std::string kInit = "RuAppInit 0";
const std::string kShutdown = "RuAppShutdown 0";
const std::string kUnload = "detach FreeLibrary";

std::string Attach(const std::string& fixture)
{
    return "attach switch_" + fixture;
}

// A whole run of the library `fixture`: load, init, the requests given, shutdown, unload.
std::vector<std::string> LoadedRun(const std::string& fixture,
                                   const std::vector<std::string>& requests)
{
    std::vector<std::string> lines = {Attach(fixture), kInit};
    lines.insert(lines.end(), requests.begin(), requests.end());
    lines.push_back(kShutdown);
    lines.push_back(kUnload);
    return lines;
}

const std::vector<std::string> kNothing;

struct RequestKind {
    const char* entryPoint;
    const char* option;
};
const RequestKind kRequestKinds[] = {
    {"RuStartComponent", " /STARTQXC"},
    {"RuStopComponent", " /STOPQXC"},
};

class SwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProductKey();
        scratch_ = MakeScratchDir("compswitch");
        log_ = scratch_ + "\\calls.log";
        ASSERT_TRUE(SetEnvironmentVariableA("QXUI_TEST_LOG", log_.c_str()));
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("QXUI_TEST_LOG", nullptr);
        ClearProductKey();
        RemoveTree(scratch_);
    }

    // A product folder scratch\NAME holding the test library `fixture` (none when empty),
    // registered as the installed product along with the product code.
    std::string Install(const std::string& fixture, const std::string& name = "product")
    {
        const std::string folder = scratch_ + "\\" + name;
        MakeDirOrDie(folder);
        if (!fixture.empty())
            CopyFileOrDie(FixturePath("switch_" + fixture), folder + "\\QXUI50.dll");
        InstallProduct(folder);
        SetProductText(View::Own, "ProductCode", kProductCode);
        return folder;
    }

    // Runs `program` (quoted) followed directly by `afterName`, and answers what the library
    // logged. Every run must end by itself, with exit code 0.
    std::vector<std::string> Run(const std::string& afterName,
                                 const std::string& program = SwitchPath(),
                                 const std::string& directory = std::string())
    {
        return RunExpecting(afterName, 0, program, directory);
    }
    // The same for a run that must end with `exitCode`.
    std::vector<std::string> RunExpecting(const std::string& afterName, DWORD exitCode,
                                          const std::string& program = SwitchPath(),
                                          const std::string& directory = std::string())
    {
        return RunExpectingW(Widen(afterName), exitCode, program, directory);
    }
    // The same with a tail that may hold characters the ANSI code page lacks.
    std::vector<std::string> RunExpectingW(const std::wstring& afterName, DWORD exitCode,
                                           const std::string& program = SwitchPath(),
                                           const std::string& directory = std::string())
    {
        DeleteFileA(log_.c_str());
        RunOptions options;
        options.directory = Widen(directory);
        options.timeoutMs = kRunTimeoutMs;
        const RunResult result =
            testsupport::RunProcess(Widen("\"" + program + "\"") + afterName, options);
        EXPECT_TRUE(result.started) << "start error " << result.startError;
        EXPECT_TRUE(result.finished) << "still running after " << kRunTimeoutMs << " ms";
        EXPECT_EQ(result.exitCode, exitCode) << Narrow(afterName);
        return SplitLines(ReadFileText(log_));
    }

    std::string scratch_;
    std::string log_;
};

TEST_F(SwitchTest, OptionsChooseAtMostOneRequest)
{
    Install("v7_0_0_0");
    struct Row {
        const char* label;
        const char* afterName;
        std::vector<std::string> requests;
    };
    const Row rows[] = {
        {"empty tail", "", {}},
        {"no option", " /QUIET other words", {}},
        {"start", " /STARTQXC", {kStart}},
        {"stop", " /STOPQXC", {kStop}},
        {"start then stop", " /STARTQXC /STOPQXC", {kStart}},
        {"stop then start", " /STOPQXC /STARTQXC", {kStart}},
        {"start in lower case", " /startqxc", {}},
        {"stop with one letter in lower case", " /STOPQXc", {}},
        {"start in lower case, stop as given", " /startqxc /STOPQXC", {kStop}},
        {"start inside a longer word", " x/STARTQXCnow", {kStart}},
        {"stop inside a longer word", " --/STOPQXC2", {kStop}},
        {"start right after the closing quote", "/STARTQXC", {kStart}},
        {"stop after tabs", "\t\t/STOPQXC", {kStop}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Run(row.afterName), LoadedRun("v7_0_0_0", row.requests));
    }
}

TEST_F(SwitchTest, OnlyFileVersionsWithMajorSevenAreLoaded)
{
    struct Row {
        const char* fixture;
        bool loaded;
    };
    const Row rows[] = {
        {"v7_0_0_0", true},
        {"v7_10_3_1", true},
        {"v6_2_0_0", false},
        {"v8_0_0_0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        ClearProductKey();
        Install(row.fixture, row.fixture);
        EXPECT_EQ(Run(" /STARTQXC"), row.loaded ? LoadedRun(row.fixture, {kStart}) : kNothing);
    }
}

TEST_F(SwitchTest, MissingEntryPointsAreSkipped)
{
    struct Row {
        const char* fixture;
        const char* afterName;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"no_RuAppInit", " /STARTQXC", {Attach("no_RuAppInit"), kStart, kShutdown, kUnload}},
        {"no_RuAppShutdown", " /STOPQXC", {Attach("no_RuAppShutdown"), kInit, kStop, kUnload}},
        // A missing start entry point does not fall back to the stop request.
        {"no_RuStartComponent",
         " /STARTQXC /STOPQXC",
         {Attach("no_RuStartComponent"), kInit, kShutdown, kUnload}},
        {"no_RuStopComponent",
         " /STOPQXC",
         {Attach("no_RuStopComponent"), kInit, kShutdown, kUnload}},
        {"no_RuStopComponent",
         " /STARTQXC",
         {Attach("no_RuStopComponent"), kInit, kStart, kShutdown, kUnload}},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " with" + row.afterName);
        ClearProductKey();
        Install(row.fixture, "product" + std::to_string(++round));
        EXPECT_EQ(Run(row.afterName), row.expected);
    }
}

TEST_F(SwitchTest, ProductCodeAsTheLibraryReceivesIt)
{
    const std::string folder = Install("v7_0_0_0");
    struct Row {
        const char* label;
        bool stored;
        View view;
        DWORD type;
        std::string bytes;
        std::string expected;
    };
    const std::string c259(259, 'c');
    const std::string c260(260, 'c');
    const Row rows[] = {
        {"no value", false, View::Own, REG_NONE, "", ""},
        {"only in the other registry view", true, View::Other, REG_SZ,
         "{OTHER}" + std::string(1, '\0'), ""},
        {"ordinary text", true, View::Own, REG_SZ, std::string(kProductCode) + '\0', kProductCode},
        {"empty text", true, View::Own, REG_SZ, std::string(1, '\0'), ""},
        {"259 characters and the terminator: 260 bytes", true, View::Own, REG_SZ, c259 + '\0',
         c259},
        // RegSetValueExA counts a zero that follows a text's bytes; an 'X' keeps the size exact.
        {"260 characters without a terminator: 260 bytes", true, View::Own, REG_SZ, c260 + 'X',
         c260},
        {"260 bytes of binary data", true, View::Own, REG_BINARY, std::string(260, '\xA5'),
         std::string(260, '\xA5')},
        {"260 characters and the terminator: 261 bytes", true, View::Own, REG_SZ, c260 + '\0', ""},
        {"4096 bytes", true, View::Own, REG_SZ, std::string(4095, 'c') + '\0', ""},
        {"bytes above 0x7F", true, View::Own, REG_BINARY, "\x95\x5C\xFF\x80", "\x95\x5C\xFF\x80"},
        {"binary data with a zero inside", true, View::Own, REG_BINARY, std::string("ab\0cd", 5),
         "ab"},
    };
    for (const Row& row : rows) {
        ClearProductKey();
        InstallProduct(folder);
        if (row.stored) {
            // The size leaves out the 'X' that only guards an exact-size text.
            const size_t size = row.bytes.size() - (row.bytes.back() == 'X' ? 1 : 0);
            SetProductValue(row.view, "ProductCode", row.type, row.bytes.data(),
                            static_cast<DWORD>(size));
        }
        for (const RequestKind& kind : kRequestKinds) {
            SCOPED_TRACE(std::string(row.label) + ", " + kind.entryPoint);
            EXPECT_EQ(Run(kind.option),
                      LoadedRun("v7_0_0_0", {Request(kind.entryPoint, row.expected)}));
        }
    }
}

TEST_F(SwitchTest, NothingIsLoadedWithoutAProductThatPassesTheProbe)
{
    struct Row {
        const char* label;
        void (*arrange)(const std::string& scratch);
    };
    const Row rows[] = {
        {"product key only in the other registry view",
         [](const std::string& scratch) {
             const std::string folder = scratch + "\\other";
             MakeDirOrDie(folder);
             CopyFileOrDie(FixturePath("switch_v7_0_0_0"), folder + "\\QXUI50.dll");
             SetProductText(View::Other, "Location", folder);
             SetProductText(View::Other, "ProductCode", kProductCode);
         }},
        {"product key without Location",
         [](const std::string&) { SetProductText(View::Own, "ProductCode", kProductCode); }},
        {"product folder without the library",
         [](const std::string& scratch) {
             const std::string folder = scratch + "\\empty";
             MakeDirOrDie(folder);
             InstallProduct(folder);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        RemoveTree(scratch_);
        MakeDirOrDie(scratch_);
        row.arrange(scratch_);
        EXPECT_EQ(Run(" /STARTQXC"), kNothing);
    }
}

// A library path that Windows' ANSI file functions would not take (more than 259 characters)
// finds no library, also where Wine would take it: nothing is loaded, and under /EXITCODE the
// switch answers 1, as for a product without its library.
TEST_F(SwitchTest, NothingIsLoadedByALibraryPathLongerThanTheFileFunctionsTake)
{
    for (const LibraryPathRow& row : LibraryPathsAtTheLimit()) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        const std::string root = scratch_ + "\\deep";
        InstallProductAtPathLength(root, row, "switch_v7_0_0_0");
        SetProductText(View::Own, "ProductCode", kProductCode);
        const std::vector<std::string> calls =
            RunExpecting(" /STARTQXC /EXITCODE", row.found ? 0 : 1);
        RemoveTree(root);
        EXPECT_EQ(calls, row.found ? LoadedRun("v7_0_0_0", {kStart}) : kNothing);
    }
}

TEST_F(SwitchTest, LibraryComesFromTheProductFolderOnly)
{
    // A copy of the switch with a library of its own beside it, run from its own folder, so
    // that a load by bare name would find that one first.
    const std::string kit = scratch_ + "\\kit";
    MakeDirOrDie(kit);
    const std::string program = kit + "\\compswitch.exe";
    CopyFileOrDie(SwitchPath(), program);
    CopyFileOrDie(FixturePath("switch_v7_10_3_1"), kit + "\\QXUI50.dll");
    struct Row {
        const char* label;
        const char* productFixture;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"product library of 7.0.0.0", "v7_0_0_0", LoadedRun("v7_0_0_0", {kStop})},
        {"product library of 6.2.0.0", "v6_2_0_0", kNothing},
        {"no product library", "", kNothing},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        Install(row.productFixture, "product" + std::to_string(++round));
        EXPECT_EQ(Run(" /STOPQXC", program, kit), row.expected);
    }
}

TEST_F(SwitchTest, RelativeLocationLoadsTheJudgedFile)
{
    // The same relative folder exists under the current directory and beside the program; a
    // relative path handed to the loader (for the version check or for the load) would be
    // looked for along the DLL search path, so the program's folder would win. The file under
    // the current directory is judged, and that one is loaded.
    const std::string kit = scratch_ + "\\kit";
    const std::string work = scratch_ + "\\work";
    for (const std::string& base : {kit, work}) {
        MakeDirOrDie(base);
        MakeDirOrDie(base + "\\product");
    }
    const std::string program = kit + "\\compswitch.exe";
    CopyFileOrDie(SwitchPath(), program);
    SetProductText(View::Own, "Location", "product");
    SetProductText(View::Own, "ProductCode", kProductCode);
    struct Row {
        const char* label;
        const char* current; // the library under the current directory
        const char* besideProgram;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"7.0 here, 7.10 beside the program", "v7_0_0_0", "v7_10_3_1",
         LoadedRun("v7_0_0_0", {kStart})},
        {"7.0 here, 6.2 beside the program", "v7_0_0_0", "v6_2_0_0",
         LoadedRun("v7_0_0_0", {kStart})},
        {"6.2 here, 7.10 beside the program", "v6_2_0_0", "v7_10_3_1", kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CopyFileOrDie(FixturePath(std::string("switch_") + row.current),
                      work + "\\product\\QXUI50.dll");
        CopyFileOrDie(FixturePath(std::string("switch_") + row.besideProgram),
                      kit + "\\product\\QXUI50.dll");
        EXPECT_EQ(Run(" /STARTQXC", program, work), row.expected);
    }
}

TEST_F(SwitchTest, EmptyLocationLoadsTheLibraryInTheRootOfTheCurrentDrive)
{
    const std::string library = scratch_.substr(0, 3) + "QXUI50.dll";
    ASSERT_EQ(GetFileAttributesA(library.c_str()), INVALID_FILE_ATTRIBUTES)
        << "a UI library already stands in " << library;
    CopyFileOrDie(FixturePath("switch_v7_0_0_0"), library);
    SetProductText(View::Own, "Location", "");
    SetProductText(View::Own, "ProductCode", kProductCode);
    const std::vector<std::string> calls = Run(" /STOPQXC", SwitchPath(), scratch_);
    DeleteFileA(library.c_str());
    EXPECT_EQ(calls, LoadedRun("v7_0_0_0", {kStop}));
}

TEST_F(SwitchTest, LibraryFindsTheDllsItNeedsInItsOwnFolder)
{
    struct Row {
        const char* label;
        bool dependencyInstalled;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"dependency in the product folder", true, LoadedRun("needs_dependency", {kStart})},
        {"dependency nowhere", false, kNothing},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        const std::string folder = Install("needs_dependency", "product" + std::to_string(++round));
        if (row.dependencyInstalled) {
            const std::string dependency = ExeDir() + "\\fixtures\\switch_dependency\\QXDEP50.dll";
            CopyFileOrDie(dependency, folder + "\\QXDEP50.dll");
        }
        EXPECT_EQ(Run(" /STARTQXC"), row.expected);
    }
}

TEST_F(SwitchTest, LibraryThatFailsToLoadGetsNoCall)
{
    Install("refuses_attach");
    const std::vector<std::string> lines = Run(" /STARTQXC /STOPQXC");
    ASSERT_FALSE(lines.empty()) << "the load was never tried";
    EXPECT_EQ(lines.front(), Attach("refuses_attach"));
    for (const std::string& line : lines)
        EXPECT_NE(line.substr(0, 2), "Ru") << "called after a failed load: " << line;
}

TEST_F(SwitchTest, ProductFolderWithADoubleByteName)
{
    if (!IsDoubleByteRun())
        GTEST_SKIP() << "needs a double-byte ANSI code page";
    // U+8868 ends in the byte 0x5C; the path still names the folder, not a folder beside it.
    Install("v7_10_3_1", std::string("product") + kHyo);
    EXPECT_EQ(Run(" /STARTQXC"), LoadedRun("v7_10_3_1", {kStart}));
}

// A product folder that the ANSI code page writes only approximately names a twin folder with
// a release-7 library of its own: neither library is judged or loaded. A name that the code
// page writes exactly still loads the product's own.
TEST_F(SwitchTest, NeverLoadsTheLibraryOfATwinOfAnApproximatedProductFolder)
{
    const TwinProducts products =
        MakeTwinProducts(scratch_, "switch_v7_0_0_0", "switch_v7_10_3_1", "switch_v7_0_0_0");
    const std::wstring& real = products.real;
    const std::wstring& exact = products.exact;
    SetProductText(View::Own, "ProductCode", kProductCode);

    struct Row {
        const char* label;
        DWORD type;
        std::wstring location;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"REG_SZ, approximated", REG_SZ, real, kNothing},
        {"REG_EXPAND_SZ, approximated", REG_EXPAND_SZ, real, kNothing},
        {"REG_MULTI_SZ, approximated", REG_MULTI_SZ, real, kNothing},
        {"REG_SZ, written exactly", REG_SZ, exact, LoadedRun("v7_0_0_0", {kStart})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetProductTextW(View::Own, "Location", row.type, row.location);
        EXPECT_EQ(Run(" /STARTQXC"), row.expected);
    }
}

// "/EXITCODE" makes the exit code tell the outcome; "/LOG=PATH" records each step, each call
// by its entry point's name with what it returned. What the library returns changes nothing.
TEST_F(SwitchTest, ExitCodeAndStepLog)
{
    const std::string steps = scratch_ + "\\switch.log";
    MakeDirOrDie(scratch_ + "\\folder.log");
    const std::string unwritable = " /LOG=" + scratch_ + "\\folder.log";
    struct Row {
        const char* label;
        const char* fixture; // nullptr: no product registered
        std::string options;
        DWORD exitCode;
        std::vector<std::string> calls; // what the library logged
    };
    const Row rows[] = {
        {"a start request", "v7_0_0_0", " /STARTQXC", 0, LoadedRun("v7_0_0_0", {kStart})},
        {"no request", "v7_0_0_0", "", 0, LoadedRun("v7_0_0_0", {})},
        {"RuAppInit missing is no failure",
         "no_RuAppInit",
         " /STOPQXC",
         0,
         {Attach("no_RuAppInit"), kStop, kShutdown, kUnload}},
        {"the other request's entry point missing", "no_RuStartComponent", " /STOPQXC", 0,
         LoadedRun("no_RuStartComponent", {kStop})},
        {"no product", nullptr, " /STARTQXC", 1, kNothing},
        {"release 6.2", "v6_2_0_0", " /STARTQXC", 1, kNothing},
        {"release 8.0", "v8_0_0_0", " /STARTQXC", 1, kNothing},
        {"the library cannot be loaded",
         "refuses_attach",
         " /STARTQXC",
         2,
         {Attach("refuses_attach"), kUnload}},
        {"the requested start entry point missing", "no_RuStartComponent", " /STARTQXC", 3,
         LoadedRun("no_RuStartComponent", {})},
        {"the requested stop entry point missing", "no_RuStopComponent", " /STOPQXC", 3,
         LoadedRun("no_RuStopComponent", {})},
        {"the log cannot be written", "v7_0_0_0", " /STARTQXC" + unwritable, 5,
         LoadedRun("v7_0_0_0", {kStart})},
        {"no product, and the log fails too", nullptr, unwritable, 1, kNothing},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        if (row.fixture != nullptr)
            Install(row.fixture, "product" + std::to_string(++round));
        EXPECT_EQ(RunExpecting(" /EXITCODE" + row.options, row.exitCode), row.calls);
        EXPECT_EQ(Run(row.options), row.calls) << "without /EXITCODE";
    }

    // The log of a whole run.
    ClearProductKey();
    const std::string folder = Install("v7_0_0_0", "logged");
    const std::string library = ShortPathOf(folder + "\\QXUI50.dll");
    RunExpecting(" /STARTQXC /EXITCODE /LOG=" + steps, 0);
    EXPECT_EQ(StepLog(steps), (std::vector<std::string>{
                                  "- options: /STARTQXC /LOG= /EXITCODE",
                                  "- log: " + steps,
                                  "- release: " + library + ", file version 7.0.0.0; accepted",
                                  "- load: " + library,
                                  "- RuAppInit: returned 17",
                                  "- RuStartComponent: returned 51",
                                  "- RuAppShutdown: returned 34",
                                  "- unloaded",
                                  "- result: 0: done",
                              }));
    DeleteFileA(steps.c_str());
    ClearProductKey();
    Install("no_RuStopComponent", "logged2");
    RunExpecting(" /STOPQXC /LOG=" + steps, 0);
    const std::vector<std::string> missing = StepLog(steps);
    ASSERT_EQ(missing.size(), 9u);
    EXPECT_EQ(missing[5], "- RuStopComponent: missing, skipped");
    EXPECT_EQ(
        missing[8],
        "- result: 3: the requested entry point is missing (the exit code is 0: no /EXITCODE)");
}

// A log path is used only as written, and the log is never a file of the kit nor a device: a
// PATH that the ANSI code page writes only approximately would name a twin file or folder,
// which anyone may have made; the switch's own file or the launch list beside it, by any name,
// would be changed; a device keeps no log. No log is written anywhere, the calls are made as
// always, and the answer is 5. Exact names, and an approximated character elsewhere on the
// command line, still give a log.
TEST_F(SwitchTest, TheLogIsOnlyTheFileNamedAndNeverAFileOfTheKit)
{
    Install("v7_0_0_0");
    const std::string kit = scratch_ + "\\kit";
    MakeDirOrDie(kit);
    const std::string program = kit + "\\compswitch.exe";
    CopyFileOrDie(SwitchPath(), program);
    const std::string programBytes = ReadFileText(program);
    const std::string shortProgram = ShortPathOf(program);
    ASSERT_NE(shortProgram, program);
    // No line end after the last line.
    const std::string list = "[Ferrowind]\napp1=x.exe";
    WriteFileText(kit + "\\Ferrwind.ini", list);
    ASSERT_TRUE(CreateHardLinkA((scratch_ + "\\linked.ini").c_str(),
                                (kit + "\\Ferrwind.ini").c_str(), nullptr));
    std::vector<LogPathRow> rows = LogPathsOfAnyProgram(scratch_);
    const std::vector<LogPathRow> kitFiles = {
        {"the switch's own file", L"compswitch.exe", false, ""},
        {"the switch's own file in another letter case", Widen(kit) + L"\\COMPSWITCH.EXE", false,
         ""},
        {"the switch's own file by its short name", Widen(shortProgram), false, ""},
        {"the switch's own file by a relative path", L"..\\kit\\compswitch.exe", false, ""},
        {"the launch list beside it", L"Ferrwind.ini", false, ""},
        {"the launch list by a hard link", Widen(scratch_) + L"\\linked.ini", false, ""},
    };
    rows.insert(rows.end(), kitFiles.begin(), kitFiles.end());
    // The kit's other programs beside the switch, as the kit ships them.
    const char* const programs[] = {"kitcheck.exe", "Ferrwind.exe"};
    for (const char* other : programs)
        CopyFileOrDie(ExeDir() + "\\" + other, kit + "\\" + other);
    const std::vector<LogPathRow> kitPrograms = LogPathsIntoTheKitsPrograms(kit, "compswitch.exe");
    rows.insert(rows.end(), kitPrograms.begin(), kitPrograms.end());
    for (const LogPathRow& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row from an untouched kit, whatever the row before did.
        WriteFileText(kit + "\\Ferrwind.ini", list);
        CopyFileOrDie(SwitchPath(), program);
        for (const char* other : programs)
            CopyFileOrDie(ExeDir() + "\\" + other, kit + "\\" + other);
        // Nothing in the kit changes, nor is a file made there (under Wine "NAME:stream" would
        // be a new file of that very name).
        const std::set<std::string> kitBefore = SnapshotTree(kit);
        // Also with a character that the code page lacks elsewhere on the command line.
        const std::wstring lacking = ApproximatedCharacter().character;
        for (const std::wstring& before : {std::wstring(), L"x" + lacking + L" "})
            EXPECT_EQ(RunExpectingW(L" /STARTQXC /EXITCODE " + before + L"/LOG=" + row.path,
                                    row.written ? 0 : 5, program),
                      LoadedRun("v7_0_0_0", {kStart}));
        EXPECT_EQ(ReadFileText(kit + "\\Ferrwind.ini"), list);
        EXPECT_TRUE(ReadFileText(program) == programBytes) << "the switch was changed";
        EXPECT_EQ(SnapshotDifference(kitBefore, SnapshotTree(kit), {}), std::vector<std::string>{});
        if (!row.twin.empty())
            EXPECT_FALSE(ExistsUnderNameOrTwin(row)) << row.twin;
        if (row.written) {
            const std::vector<std::string> steps = StepLog(Narrow(row.path));
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "- result: 0: done"), 2);
        }
    }
}

// Where no launch list lies beside the switch, a log named as the list would make one there:
// it is refused before it is opened, nothing is made or written, the calls are made as always,
// and the answer is 5.
TEST_F(SwitchTest, TheLogNeverMakesTheMissingLaunchList)
{
    Install("v7_0_0_0");
    const std::string kit = scratch_ + "\\kit";
    MakeDirOrDie(kit);
    const std::string program = kit + "\\compswitch.exe";
    CopyFileOrDie(SwitchPath(), program);
    for (const LogPathRow& row : LogPathsMakingTheMissingList(kit)) {
        SCOPED_TRACE(row.label);
        const std::set<std::string> before = SnapshotTree(kit);
        EXPECT_EQ(RunExpectingW(L" /STARTQXC /EXITCODE /LOG=" + row.path, 5, program),
                  LoadedRun("v7_0_0_0", {kStart}));
        EXPECT_EQ(GetFileAttributesA((kit + "\\Ferrwind.ini").c_str()), INVALID_FILE_ATTRIBUTES)
            << "the switch made the list";
        EXPECT_EQ(SnapshotDifference(before, SnapshotTree(kit), {}), std::vector<std::string>{});
        DeleteFileA((kit + "\\Ferrwind.ini").c_str());
    }
}

} // namespace
