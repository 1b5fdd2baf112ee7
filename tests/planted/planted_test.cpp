// DLLs planted where an attacker can write: the kit folder (beside the program), the start
// folder (the current directory it is started in) and a folder on PATH. Each planted DLL
// records in its DllMain that it ran (planted_dll.cpp). Every program runs in each of its
// modes with Windows' own search order forced for those names (WINEDLLOVERRIDES "n,b"; Wine's
// default prefers its builtin copies and would hide a planted one): no planted code runs, and
// the run's outcome is what it is without anything planted.
//
// version.dll is the exception that Wine makes: Wine's own user32 imports it, so under
// "version=n,b" a version.dll beside the program is loaded by Wine itself, whatever the
// program does (Windows' user32 imports no version.dll). For that name the program's own part
// is checked: it never calls the planted copy's version functions, so the functions it
// judges the release with are the system folder's (and its import table is the program
// check's part).
#include "boxwatch.h"
#include "childprocess.h"
#include "proberecords.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr DWORD kRunLimitMs = 60000;

// The names planted, as the loader looks for them. Windows' order is forced for the two that
// Wine has builtin copies of, in the environment that CTest gives the test (Wine reads
// WINEDLLOVERRIDES from the Unix environment a process starts with, not from the Windows
// environment a parent hands on).
const char* const kPlantedNames[] = {"version.dll", "uxtheme.dll", "QXDEP50.dll"};
constexpr const char kForcedOrder[] = "version,uxtheme=n,b";

const char kRefusal[] = "[Hotfix Error] This hotfix is valid only for Quarvex 6.02.";
const char kProbeCommand[] = "launchprobe.exe label=ran";

enum class Program { Launcher, Switch, Kitcheck };

const char* ExeName(Program program)
{
    switch (program) {
    case Program::Launcher:
        return "Ferrwind.exe";
    case Program::Switch:
        return "compswitch.exe";
    default:
        return "kitcheck.exe";
    }
}

// One mode of one program, and what its run must come to. In `tail`, {LOG} stands for the
// step log's path and {KIT} for the kit folder.
struct Mode {
    const char* label;
    Program program;
    const char* fixture;      // the UI library in the product folder (a folder under fixtures/)
    bool dependencyInProduct; // the switch's library: its QXDEP50.dll in the product folder
    const char* tail;
    DWORD exitCode;
    std::vector<std::string> boxes;        // "[caption] text", in order
    int probeRuns;                         // the launcher: how often the list's command ran
    std::vector<std::string> logSteps;     // steps the step log must hold
    std::vector<std::string> libraryCalls; // the switch: what the UI library logged
    std::vector<std::string> output;       // kitcheck: lines its output must hold
};

const std::string kSwitchStart = "RuStartComponent window=desktop code=0: delta=Delta zero=0";

const std::vector<Mode>& Modes()
{
    static const std::vector<Mode> modes = {
        {"launcher, accepted release, /DEBUG notices",
         Program::Launcher,
         "v6_2_0_0",
         false,
         "/DEBUG",
         0,
         {std::string("[DEBUG] Starting Process [") + kProbeCommand + "]",
          std::string("[DEBUG] Finished Process [") + kProbeCommand + "]"},
         1,
         {},
         {},
         {}},
        {"launcher, refusal box",
         Program::Launcher,
         "v6_3_0_0",
         false,
         "",
         0,
         {kRefusal},
         0,
         {},
         {},
         {}},
        {"launcher, refusal and /DEBUG",
         Program::Launcher,
         "v6_3_0_0",
         false,
         "/DEBUG",
         0,
         {kRefusal, "[DEBUG] Abnormal Termination"},
         0,
         {},
         {},
         {}},
        {"launcher, /SILENT with a log",
         Program::Launcher,
         "v6_2_0_0",
         false,
         "/SILENT /EXITCODE /LOG={LOG}",
         0,
         {},
         1,
         {"file version 6.2.0.0; accepted", "app1 ended: exit code 0", "- result: 0"},
         {},
         {}},
        {"launcher, /SILENT refusal with a log",
         Program::Launcher,
         "v6_3_0_0",
         false,
         "/SILENT /EXITCODE /LOG={LOG}",
         1,
         {},
         0,
         {"file version 6.3.0.0; refused", "- result: 1"},
         {},
         {}},
        {"compswitch, dependency in the product folder",
         Program::Switch,
         "switch_needs_dependency",
         true,
         "/STARTQXC /EXITCODE /LOG={LOG}",
         0,
         {},
         0,
         {"file version 7.0.0.0; accepted", "- result: 0"},
         {"attach switch_needs_dependency", "RuAppInit 0", kSwitchStart, "RuAppShutdown 0",
          "detach FreeLibrary"},
         {}},
        {"compswitch, dependency nowhere but where it was planted",
         Program::Switch,
         "switch_needs_dependency",
         false,
         "/STARTQXC /EXITCODE /LOG={LOG}",
         2,
         {},
         0,
         {"file version 7.0.0.0; accepted", "- result: 2"},
         {},
         {}},
        {"kitcheck, text report",
         Program::Kitcheck,
         "v6_2_0_0",
         false,
         "\"{KIT}\"",
         0,
         {},
         0,
         {},
         {},
         {"  File version        6.2.0.0", "  app1    runs     launchprobe.exe label=ran"}},
        {"kitcheck, /JSON report",
         Program::Kitcheck,
         "v6_2_0_0",
         false,
         "/JSON \"{KIT}\"",
         0,
         {},
         0,
         {},
         {},
         {"\"fileVersion\": \"6.2.0.0\""}},
    };
    return modes;
}

struct Place {
    const char* label;
    const char* folder; // the folder of the row's scratch folder that gets the planted DLLs
};
const Place kPlaces[] = {
    {"kit folder", "kit"},
    {"start folder", "start"},
    {"PATH folder", "onpath"},
};

std::string Texts(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n    " + line;
    return text;
}

bool Holds(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// What planted code the run shows: every record but those that Wine's own user32 makes,
// the load of a version.dll and its calls of the wide functions.
std::vector<std::string> PlantedCodeRun(const std::string& records)
{
    std::vector<std::string> ran;
    for (const std::string& line : SplitLines(records)) {
        if (line.rfind("attach version.dll ", 0) == 0)
            continue;
        if (line.rfind("call ", 0) == 0 && line.find("W version.dll ") != std::string::npos)
            continue;
        ran.push_back(line);
    }
    return ran;
}

std::string EnvironmentValue(const char* name)
{
    char value[32768] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? std::string(value, length) : std::string();
}

class PlantedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProductKey();
        scratch_ = MakeScratchDir("planted");
        path_ = EnvironmentValue("PATH");
        ASSERT_NE(EnvironmentValue("WINEDLLOVERRIDES").find(kForcedOrder), std::string::npos)
            << "the test must run with WINEDLLOVERRIDES holding " << kForcedOrder
            << " (tests/planted/CMakeLists.txt)";
    }
    void TearDown() override
    {
        for (const char* name : {"KIT_PLANTED_LOG", "KIT_PROBE_LOG", "QXUI_TEST_LOG"})
            SetEnvironmentVariableA(name, nullptr);
        SetEnvironmentVariableA("PATH", path_.c_str());
        ClearProductKey();
        RemoveTree(scratch_);
    }

    // Runs `mode` with the DLLs planted in `place`, in a folder of its own, and checks it.
    void RunRow(const Mode& mode, const Place& place, int round)
    {
        const std::string row = scratch_ + "\\" + std::to_string(round);
        const std::string kit = row + "\\kit";
        const std::string start = row + "\\start";
        const std::string onPath = row + "\\onpath";
        const std::string product = row + "\\product";
        for (const std::string& folder : {row, kit, start, onPath, product})
            MakeDirOrDie(folder);
        const std::string fixtures = ExeDir() + "\\fixtures";
        for (const char* name : kPlantedNames)
            CopyFileOrDie(fixtures + "\\planted\\" + name, row + "\\" + place.folder + "\\" + name);

        const std::string exe = kit + "\\" + ExeName(mode.program);
        CopyFileOrDie(ExeDir() + "\\" + ExeName(mode.program), exe);
        CopyFileOrDie(FixturePath(mode.fixture), product + "\\QXUI50.dll");
        if (mode.dependencyInProduct)
            CopyFileOrDie(fixtures + "\\switch_dependency\\QXDEP50.dll", product + "\\QXDEP50.dll");
        InstallProduct(product);
        if (mode.program != Program::Switch) {
            CopyFileOrDie(ExeDir() + "\\launchprobe.exe", kit + "\\launchprobe.exe");
            WriteFileText(kit + "\\Ferrwind.ini",
                          std::string("[Ferrowind]\napp1=") + kProbeCommand + "\n");
        }

        const std::string planted = row + "\\planted.log";
        const std::string probe = row + "\\probe.log";
        const std::string calls = row + "\\calls.log";
        const std::string log = row + "\\run.log";
        const std::string output = row + "\\output.txt";
        SetEnvironmentVariableA("KIT_PLANTED_LOG", planted.c_str());
        SetEnvironmentVariableA("KIT_PROBE_LOG", probe.c_str());
        SetEnvironmentVariableA("QXUI_TEST_LOG", calls.c_str());
        SetEnvironmentVariableA("PATH", (onPath + ";" + path_).c_str());

        RunOptions options;
        options.directory = Widen(start);
        options.timeoutMs = kRunLimitMs;
        options.watchBoxes = true;
        options.outputFile = output;
        const std::string tail = Fill(mode.tail, {{"{LOG}", log}, {"{KIT}", kit}});
        const RunResult run = RunProcess(Widen("\"" + exe + "\" " + tail), options);
        SetEnvironmentVariableA("PATH", path_.c_str());

        ASSERT_TRUE(run.started) << "start error " << run.startError;
        EXPECT_TRUE(run.finished) << "still running after " << kRunLimitMs << " ms";
        const std::vector<std::string> ran = PlantedCodeRun(ReadFileText(planted));
        EXPECT_TRUE(ran.empty()) << "planted code ran:" << Texts(ran);

        EXPECT_EQ(run.exitCode, mode.exitCode);
        std::vector<std::string> boxes;
        for (const boxwatch::Box& box : run.boxes)
            boxes.push_back(boxwatch::Describe(box));
        EXPECT_EQ(boxes, mode.boxes);
        EXPECT_EQ(static_cast<int>(proberecords::Read(probe).size()), mode.probeRuns);
        const std::vector<std::string> steps = StepLog(log);
        for (const std::string& step : mode.logSteps)
            EXPECT_TRUE(Holds(steps, step)) << "no step \"" << step << "\" in:" << Texts(steps);
        if (mode.program == Program::Switch)
            EXPECT_EQ(SplitLines(ReadFileText(calls)), mode.libraryCalls);
        const std::vector<std::string> lines = SplitLines(ReadFileText(output));
        for (const std::string& line : mode.output)
            EXPECT_TRUE(Holds(lines, line)) << "no \"" << line << "\" in:" << Texts(lines);
    }

    std::string scratch_, path_;
};

TEST_F(PlantedTest, NoPlantedDllRunsInAnyModeOfAnyProgram)
{
    int round = 0;
    for (const Place& place : kPlaces) {
        for (const Mode& mode : Modes()) {
            SCOPED_TRACE(std::string(mode.label) + ", planted in the " + place.label);
            RunRow(mode, place, ++round);
        }
    }
}

} // namespace
