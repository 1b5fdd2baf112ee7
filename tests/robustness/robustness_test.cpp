// Both programs against bad input of every kind, and proof that no run writes anything.
// Every run must end by itself within a bounded time, with exit code 0.
#include "boxwatch.h"
#include "snapshot.h"
#include "childprocess.h"
#include "proberecords.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr DWORD kRunLimitMs = 60000;
constexpr const char kRefusal[] = "[Hotfix Error] This hotfix is valid only for Quarvex 6.02.";

struct Outcome {
    bool finished = false;
    DWORD exitCode = 0;
    std::vector<std::string> boxes; // "[caption] text", in order
};

// Runs `commandLine` from `directory`, dismissing each box it shows as a user would.
Outcome RunWatched(const std::string& commandLine, const std::string& directory)
{
    RunOptions options;
    options.directory = Widen(directory);
    options.timeoutMs = kRunLimitMs;
    options.watchBoxes = true;
    const RunResult run = testsupport::RunProcess(Widen(commandLine), options);
    if (!run.started)
        ADD_FAILURE() << "cannot start " << commandLine << ", error " << run.startError;
    Outcome outcome;
    outcome.finished = run.finished;
    outcome.exitCode = run.exitCode;
    for (const boxwatch::Box& box : run.boxes)
        outcome.boxes.push_back(boxwatch::Describe(box));
    return outcome;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// The labels ("label=NAME") of the commands the launcher ran, from launchprobe's records.
std::string RanLabels(const std::string& log)
{
    std::string labels;
    for (const proberecords::Record& record : proberecords::Read(log))
        if (record.commandLine.find("label=") != std::string::npos)
            labels += (labels.empty() ? "" : " ") + record.label;
    return labels;
}

// The command lines the launcher handed on, from launchprobe's records.
std::vector<std::string> RanCommandLines(const std::string& log)
{
    std::vector<std::string> commandLines;
    for (const proberecords::Record& record : proberecords::Read(log))
        commandLines.push_back(record.commandLine);
    return commandLines;
}

// The product key's values in both views, each as "VIEW name type hexbytes".
std::set<std::string> ProductKeySnapshot()
{
    std::set<std::string> lines;
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | view, &key) !=
            ERROR_SUCCESS)
            continue;
        for (DWORD i = 0;; ++i) {
            char name[256];
            BYTE data[8192];
            DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
                ERROR_SUCCESS)
                break;
            std::string line = std::to_string(view) + " " + name + " " + std::to_string(type);
            char hex[3];
            for (DWORD b = 0; b < dataSize; ++b) {
                std::snprintf(hex, sizeof hex, "%02x", data[b]);
                line += hex;
            }
            lines.insert(line);
        }
        RegCloseKey(key);
    }
    return lines;
}

class RobustnessTest : public ::testing::Test {
protected:
    // The whole registry before and after all tests of the program: no run of any row writes
    // to it. Each run compares the product key, which the test itself writes in between.
    static void SetUpTestSuite()
    {
        ClearProductKey();
        registryBefore_ = new std::set<std::string>(SnapshotRegistry());
    }
    static void TearDownTestSuite()
    {
        ClearProductKey();
        EXPECT_EQ(SnapshotDifference(*registryBefore_, SnapshotRegistry(), kWineDeviceRecords),
                  std::vector<std::string>{});
        delete registryBefore_;
        registryBefore_ = nullptr;
    }

    void SetUp() override
    {
        ClearProductKey();
        scratch_ = MakeScratchDir("robust");
        kit_ = scratch_ + "\\kit";
        MakeDirOrDie(kit_);
        for (const char* program : {"Ferrwind.exe", "compswitch.exe", "launchprobe.exe"})
            CopyFileOrDie(ExeDir() + "\\" + program, kit_ + "\\" + program);
        product62_ = scratch_ + "\\product62";
        MakeDirOrDie(product62_);
        CopyFileOrDie(FixturePath("v6_2_0_0"), product62_ + "\\QXUI50.dll");
        product7_ = scratch_ + "\\product7";
        MakeDirOrDie(product7_);
        CopyFileOrDie(FixturePath("switch_v7_0_0_0"), product7_ + "\\QXUI50.dll");
        logs_ = scratch_ + "\\logs";
        MakeDirOrDie(logs_);
        probeLog_ = logs_ + "\\probe.log";
        switchLog_ = logs_ + "\\switch.log";
        SetEnvironmentVariableA("KIT_PROBE_LOG", probeLog_.c_str());
        SetEnvironmentVariableA("QXUI_TEST_LOG", switchLog_.c_str());
        WriteList("[Ferrowind]\r\napp1=" + Probe("ran") + "\r\n");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("KIT_PROBE_LOG", nullptr);
        SetEnvironmentVariableA("QXUI_TEST_LOG", nullptr);
        ClearProductKey();
        RemoveTree(scratch_);
    }

    std::string Probe(const std::string& label) const
    {
        return "\"" + kit_ + "\\launchprobe.exe\" label=" + label;
    }
    void WriteList(const std::string& text) const
    {
        WriteFileText(kit_ + "\\Ferrwind.ini", text);
    }

    // Runs a program of the kit from the scratch folder; it must end by itself with code 0.
    Outcome Run(const std::string& program, const std::string& tail, const std::string& label)
    {
        DeleteFileA(probeLog_.c_str());
        DeleteFileA(switchLog_.c_str());
        const std::set<std::string> folders = SnapshotTree(scratch_);
        const std::set<std::string> key = ProductKeySnapshot();
        Outcome outcome = RunWatched("\"" + kit_ + "\\" + program + "\" " + tail, scratch_);
        EXPECT_TRUE(outcome.finished) << label << ": did not end within " << kRunLimitMs << " ms";
        EXPECT_EQ(outcome.exitCode, 0u) << label;
        // The test's own logs are the only files that may change.
        EXPECT_EQ(SnapshotDifference(folders, SnapshotTree(scratch_), {"logs"}),
                  std::vector<std::string>{})
            << label;
        EXPECT_EQ(SnapshotDifference(key, ProductKeySnapshot(), {}), std::vector<std::string>{})
            << label;
        return outcome;
    }

    // The launcher's verdict: true when it ran its list, false when it refused the release.
    // Anything else (another box, a refusal that still ran something) fails the test.
    bool LauncherAccepts(const std::string& label)
    {
        const Outcome outcome = Run("Ferrwind.exe", "", label);
        const std::string ran = RanLabels(probeLog_);
        if (outcome.boxes.empty()) {
            EXPECT_EQ(ran, "ran") << label;
            return true;
        }
        EXPECT_EQ(outcome.boxes, std::vector<std::string>{kRefusal}) << label;
        EXPECT_EQ(ran, "") << label;
        return false;
    }

    // What the switch's UI library logged for a start request.
    std::vector<std::string> SwitchCalls(const std::string& label)
    {
        const Outcome outcome = Run("compswitch.exe", "/STARTQXC", label);
        EXPECT_EQ(outcome.boxes, std::vector<std::string>{}) << label;
        return SplitLines(ReadFileText(switchLog_));
    }

    std::string scratch_, kit_, product62_, product7_, logs_, probeLog_, switchLog_;
    static std::set<std::string>* registryBefore_;
};

std::set<std::string>* RobustnessTest::registryBefore_ = nullptr;

const DWORD kRegistryTypes[] = {REG_SZ,    REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY,
                                REG_DWORD, REG_QWORD,     REG_NONE};

std::string TypeName(DWORD type)
{
    switch (type) {
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "REG_NONE";
    }
}

// Writes exactly `bytes` as the value: RegSetValueExA counts a terminator that follows a
// string's bytes, so the byte after them is made non-zero.
void SetExactValue(const char* name, DWORD type, const std::string& bytes)
{
    const std::string withSentinel = bytes + 'Y';
    SetProductValue(View::Own, name, type, withSentinel.data(), static_cast<DWORD>(bytes.size()));
}

// `size` bytes that name `folder` as far as they can: the folder with "\." components and
// backslashes after it, or, with a zero inside, the folder, a zero byte and filler. Values too
// short for the folder hold filler only (and the zero in their middle).
std::string LocationBytes(const std::string& folder, size_t size, bool zeroInside)
{
    if (zeroInside) {
        if (size > folder.size() + 1)
            return folder + std::string(1, '\0') + std::string(size - folder.size() - 1, 'x');
        if (size == 0)
            return std::string();
        std::string bytes(size, 'x');
        bytes[size / 2] = '\0';
        return bytes;
    }
    if (size < folder.size())
        return std::string(size, 'x');
    std::string bytes = folder;
    while (bytes.size() + 2 <= size)
        bytes += "\\.";
    while (bytes.size() < size)
        bytes += "\\";
    return bytes;
}

// Sizes handed to RegSetValueExA and what each program makes of a "Location" of that size.
// A location is the text up to its first zero; a value over 260 bytes is no location; and a
// whole value of 259 or 260 characters is too long for the library's path to be found.
struct SizeRow {
    size_t size;
    bool zeroInside;
    bool found;
};
const SizeRow kLocationSizes[] = {
    {0, false, false},  {1, false, false},    {1, true, false},    {259, false, false},
    {259, true, true},  {260, false, false},  {260, true, true},   {261, false, false},
    {261, true, false}, {4096, false, false}, {4096, true, false},
};

TEST_F(RobustnessTest, LocationOfEveryTypeAndSize)
{
    for (DWORD type : kRegistryTypes) {
        for (const SizeRow& row : kLocationSizes) {
            const std::string label = "Location " + TypeName(type) + " of " +
                                      std::to_string(row.size) + " bytes" +
                                      (row.zeroInside ? " with a zero inside" : "");
            SetExactValue("Location", type, LocationBytes(product62_, row.size, row.zeroInside));
            EXPECT_EQ(LauncherAccepts(label), row.found) << label;

            SetExactValue("Location", type, LocationBytes(product7_, row.size, row.zeroInside));
            const std::vector<std::string> calls = SwitchCalls(label);
            if (row.found)
                EXPECT_EQ(calls.empty() ? "" : calls.front(), "attach switch_v7_0_0_0") << label;
            else
                EXPECT_EQ(calls, std::vector<std::string>{}) << label;
        }
    }
}

// The log line of the start request with the product code `code`.
std::string StartRequest(const std::string& code)
{
    static const char digits[] = "0123456789abcdef";
    std::string line = "RuStartComponent window=desktop code=" + std::to_string(code.size()) + ":";
    for (unsigned char byte : code) {
        line += digits[byte >> 4];
        line += digits[byte & 0xF];
    }
    return line + " delta=Delta zero=0";
}

TEST_F(RobustnessTest, ProductCodeOfEveryTypeAndSize)
{
    InstallProduct(product7_);
    const size_t sizes[] = {0, 1, 259, 260, 261, 4096};
    for (DWORD type : kRegistryTypes) {
        for (size_t size : sizes) {
            for (bool zeroInside : {false, true}) {
                if (size == 0 && zeroInside)
                    continue;
                const std::string label = "ProductCode " + TypeName(type) + " of " +
                                          std::to_string(size) + " bytes" +
                                          (zeroInside ? " with a zero inside" : "");
                std::string bytes;
                for (size_t i = 0; i < size; ++i)
                    bytes += static_cast<char>('A' + i % 26);
                if (zeroInside)
                    bytes[size / 2] = '\0';
                SetExactValue("ProductCode", type, bytes);
                // The text up to the first zero; a value over 260 bytes is not read at all.
                const std::string code =
                    size > 260 ? std::string() : bytes.substr(0, bytes.find('\0'));
                const std::vector<std::string> expected = {"attach switch_v7_0_0_0", "RuAppInit 0",
                                                           StartRequest(code), "RuAppShutdown 0",
                                                           "detach FreeLibrary"};
                EXPECT_EQ(SwitchCalls(label), expected) << label;
            }
        }
    }
}

// "QXUI50.dll" in the product folder that is no usable UI library. `otherBitness` is a
// library of release 7 built for the other target, with a version resource of its own.
TEST_F(RobustnessTest, UiLibraryThatIsNoLibrary)
{
    const std::string whole = ReadFileText(FixturePath("switch_v7_0_0_0"));
    ASSERT_GT(whole.size(), 1024u);
    struct Row {
        const char* label;
        std::string content; // written as the file, unless `folder`
        bool folder;
    };
    const Row rows[] = {
        {"zero-length file", std::string(), false},
        {"text file", "This is not a library.\r\n", false},
        {"truncated library", whole.substr(0, whole.size() / 3), false},
        {"library cut right after its headers", whole.substr(0, 1024), false},
        {"folder of that name", std::string(), true},
    };
    for (const Row& row : rows) {
        for (const std::string& product : {product62_, product7_}) {
            const std::string folder = scratch_ + "\\bad";
            RemoveTree(folder);
            MakeDirOrDie(folder);
            if (row.folder)
                MakeDirOrDie(folder + "\\QXUI50.dll");
            else
                WriteFileText(folder + "\\QXUI50.dll", row.content);
            InstallProduct(folder);
            const std::string label = std::string(row.label) + " (" + product + ")";
            EXPECT_FALSE(LauncherAccepts(label)) << label;
            EXPECT_EQ(SwitchCalls(label), std::vector<std::string>{}) << label;
        }
    }
}

TEST_F(RobustnessTest, UiLibraryOfTheOtherBitness)
{
    // Its version resource is judged like any other; loading it fails, and nothing is called.
    const std::string folder = scratch_ + "\\other";
    MakeDirOrDie(folder);
    CopyFileOrDie(ExeDir() + "\\fixtures\\other_bitness_v7_0_0_0\\QXUI50.dll",
                  folder + "\\QXUI50.dll");
    InstallProduct(folder);
    EXPECT_FALSE(LauncherAccepts("other bitness, release 7"));
    EXPECT_EQ(SwitchCalls("other bitness, release 7"), std::vector<std::string>{});

    CopyFileOrDie(ExeDir() + "\\fixtures\\other_bitness_v6_2_0_0\\QXUI50.dll",
                  folder + "\\QXUI50.dll");
    EXPECT_TRUE(LauncherAccepts("other bitness, release 6.02"));
}

// Bytes that are no text: every byte value, zeros and line ends among them, in a fixed order
// without '[' so that no section can begin by chance.
std::string NonText(size_t size)
{
    std::string bytes;
    unsigned value = 12345;
    while (bytes.size() < size) {
        value = value * 1103515245u + 12345u;
        const char byte = static_cast<char>((value >> 16) & 0xFF);
        if (byte != '[')
            bytes += byte;
    }
    return bytes;
}

TEST_F(RobustnessTest, LaunchListsOfEveryShape)
{
    InstallProduct(product62_);
    const std::string a = Probe("a"), b = Probe("b"), c = Probe("c");
    struct Row {
        const char* label;
        std::string list;
        const char* ran; // labels in order
    };
    const Row rows[] = {
        {"bytes that are no text", NonText(4096), ""},
        {"bytes that are no text after the list's own lines",
         "[Ferrowind]\r\napp1=" + a + "\r\napp2=" + b + "\r\n" + NonText(4096), "a b"},
        {"a line of 10,000 characters before the list",
         "[Ferrowind]\r\nnote=" + std::string(10000, 'n') + "\r\napp1=" + a + "\r\n", "a"},
        {"an entry of 10,000 characters is never run",
         "[Ferrowind]\r\napp1=" + a + " " + std::string(10000, 'x') + "\r\napp2=" + b + "\r\n",
         "b"},
        {"a key given twice: the first one counts",
         "[Ferrowind]\r\napp1=" + a + "\r\napp1=" + b + "\r\napp2=" + c + "\r\n", "a c"},
        {"blanks around the equals sign",
         "[Ferrowind]\r\napp1 = " + a + "\r\n  app2\t=\t" + b + "  \r\n", "a b"},
        {"the section twice: only the first one is read",
         "[Ferrowind]\r\napp1=" + a + "\r\n[Other]\r\nx=y\r\n[Ferrowind]\r\napp2=" + b + "\r\n",
         "a"},
        {"lines ending in a line feed alone", "[Ferrowind]\napp1=" + a + "\napp2=" + b, "a b"},
        {"a section of another case", "[FERROWIND]\r\napp1=" + a + "\r\n", "a"},
        {"an empty file", std::string(), ""},
    };
    for (const Row& row : rows) {
        WriteList(row.list);
        const Outcome outcome = Run("Ferrwind.exe", "", row.label);
        EXPECT_EQ(outcome.boxes, std::vector<std::string>{}) << row.label;
        EXPECT_EQ(RanLabels(probeLog_), row.ran) << row.label;
    }
}

TEST_F(RobustnessTest, AThousandEntries)
{
    InstallProduct(product62_);
    // 999 programs that cannot be started, then one that runs: every entry is read in turn.
    std::string list = "[Ferrowind]\r\n";
    for (int i = 1; i < 1000; ++i)
        list += "app" + std::to_string(i) + "=\"" + kit_ + "\\missing" + std::to_string(i) +
                ".exe\"\r\n";
    list += "app1000=" + Probe("last") + "\r\n";
    WriteList(list);
    const auto start = std::chrono::steady_clock::now();
    Run("Ferrwind.exe", "", "1,000 entries");
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(RanLabels(probeLog_), "last");
    std::printf("1,000 launch list entries: %lld ms\n", static_cast<long long>(elapsed.count()));
}

TEST_F(RobustnessTest, CommandLinesAreHandedOnAsWritten)
{
    InstallProduct(product62_);
    struct Row {
        const char* label;
        std::string value;  // as the list holds it
        std::string handed; // the command line the launcher hands on
        bool runs;
        bool doubleByteOnly;
    };
    const std::string program = kit_ + "\\launchprobe.exe";
    const std::string probe = "\"" + program + "\"";
    const Row rows[] = {
        {"quotes inside the arguments", probe + " label=q \"a b\" \"\" end",
         probe + " label=q \"a b\" \"\" end", true, false},
        {"the whole value in quotes", "\"" + probe + " label=w\"", probe + " label=w", true, false},
        // The profile functions take a value that begins and ends with a quote for a quoted
        // value, whatever stands between.
        {"a quoted program and a quoted last argument", probe + " label=l \"x\"",
         program + "\" label=l \"x", false, false},
        {"percent signs stay as written", probe + " label=p 100% %PATH% %s %x %n",
         probe + " label=p 100% %PATH% %s %x %n", true, false},
        {"characters of code page 932",
         probe + " label=j \x95\x5C\x83\x65\x83\x58\x83\x67 \"\x95\x5C\" end",
         probe + " label=j \x95\x5C\x83\x65\x83\x58\x83\x67 \"\x95\x5C\" end", true, true},
    };
    const bool doubleByte = IsDoubleByteRun();
    for (const Row& row : rows) {
        if (row.doubleByteOnly && !doubleByte)
            continue;
        WriteList("[Ferrowind]\r\napp1=" + row.value + "\r\n");
        const Outcome outcome = Run("Ferrwind.exe", "/DEBUG", row.label);
        std::vector<std::string> notices = {"[DEBUG] Starting Process [" + row.handed + "]"};
        if (row.runs) {
            EXPECT_EQ(RanCommandLines(probeLog_), std::vector<std::string>{row.handed})
                << row.label;
        } else {
            EXPECT_EQ(RanCommandLines(probeLog_), std::vector<std::string>{}) << row.label;
            notices.push_back("[DEBUG] Something went wrong while Launching the process [" +
                              row.handed + "]; @ERR=0x2");
        }
        notices.push_back("[DEBUG] Finished Process [" + row.handed + "]");
        EXPECT_EQ(outcome.boxes, notices) << row.label;
    }
}

// The main scenarios of both programs leave the registry and the kit's and product's folders
// as they were.
TEST_F(RobustnessTest, NothingIsWritten)
{
    struct Row {
        const char* label;
        const char* program;
        const char* tail;
        std::string product;
        std::string list;
    };
    const std::string missing = "\"" + kit_ + "\\missing.exe\"";
    const Row rows[] = {
        {"launcher, accepted release, failures in the list, debug mode", "Ferrwind.exe", "/DEBUG",
         product62_,
         "[Ferrowind]\r\napp1=" + Probe("a") + " exit=3\r\napp2=" + missing +
             "\r\napp3=" + std::string(300, 'x') + "\r\napp4=" + Probe("b") + "\r\n"},
        {"launcher, exit on failure", "Ferrwind.exe", "/EXITONFAIL", product62_,
         "[Ferrowind]\r\napp1=" + missing + "\r\napp2=" + Probe("b") + "\r\n"},
        {"launcher, refused release", "Ferrwind.exe", "/DEBUG /EXITONFAIL", product7_,
         "[Ferrowind]\r\napp1=" + Probe("a") + "\r\n"},
        {"switch, start request", "compswitch.exe", "/STARTQXC", product7_, ""},
        {"switch, stop request", "compswitch.exe", "/STOPQXC", product7_, ""},
        {"switch, refused release", "compswitch.exe", "/STARTQXC", product62_, ""},
    };
    // The whole registry around all rows (the test itself writes the product key in between),
    // and the product key and the folders around each run.
    ClearProductKey();
    const std::set<std::string> registry = SnapshotRegistry();
    for (const Row& row : rows) {
        InstallProduct(row.product);
        SetProductText(View::Own, "ProductCode", "{QX-0702}");
        WriteList(row.list);
        // Run compares the product key and the kit's and product's folders around the run.
        Run(row.program, row.tail, row.label);
        ClearProductKey();
    }
    EXPECT_EQ(SnapshotDifference(registry, SnapshotRegistry(), kWineDeviceRecords),
              std::vector<std::string>{});
}

} // namespace
