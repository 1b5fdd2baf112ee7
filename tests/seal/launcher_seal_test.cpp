// Ferrwind.exe /VERIFY=HEX end to end: a kit folder with the launcher, a test command that
// records that it ran (launchprobe), a payload and a subfolder, sealed by the test's own
// SHA256SUMS writer; then one change per row, and the launcher's answer, log and boxes.
#include "childprocess.h"
#include "proberecords.h"
#include "sealkit.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Two minutes in milliseconds, the time limit for each launcher and kitcheck process. A launcher
// or a kitcheck /JSON run that exceeds it shows up as a failed check on `finished`, with the
// options in the message.
constexpr DWORD kRunLimitMs = 120000;
const char kZeroPin[] = "0000000000000000000000000000000000000000000000000000000000000000";

// Public: the rows of a table change the kit through it.
class LauncherSealTest : public ::testing::Test {
public:
    // Builds a fresh unsealed kit of six files: the launcher, two probes, the launch list,
    // payload.msi and sub\data.txt. The "6 files match" in the expected log lines is this count,
    // so a file added here changes those lines, the 7 of the large payload test, the 10 of the
    // kitcheck test and the line number in the duplicate path row.
    void SetUp() override
    {
        ClearProductKey();
        scratch_ = MakeScratchDir("seal");
        InstallProduct(scratch_ + "\\product", "v6_2_0_0");
        kit_ = scratch_ + "\\kit";
        kitW_ = Widen(kit_);
        MakeDirOrDie(kit_);
        CopyFileOrDie(ExeDir() + "\\Ferrwind.exe", kit_ + "\\Ferrwind.exe");
        CopyFileOrDie(ExeDir() + "\\launchprobe.exe", kit_ + "\\launchprobe.exe");
        CopyFileOrDie(ExeDir() + "\\writeprobe.exe", kit_ + "\\writeprobe.exe");
        // The label is what Ran() gives back, so "ran" in the tests below means that this one
        // entry was started. Tests that need another command overwrite the file before they seal.
        WriteFileText(kit_ + "\\Ferrwind.ini",
                      "[Ferrowind]\napp1=\"" + kit_ + "\\launchprobe.exe\" label=ran\n");
        // Rows that expect the hash of the original payload compute it again from the same 4096
        // letters, so a change of size or letter here must be made there too.
        sealkit::WriteBytes(kitW_ + L"\\payload.msi", std::string(4096, 'p'));
        MakeDirOrDie(kit_ + "\\sub");
        sealkit::WriteBytes(kitW_ + L"\\sub\\data.txt", "data\n");
        // Both logs lie beside the kit folder and not in it. Inside it they would be files that
        // the seal does not list.
        probeLog_ = scratch_ + "\\probe.log";
        runLog_ = scratch_ + "\\run.log";
        // Set in the test's own environment, from which the launcher and then the probe it starts
        // inherit it. writeprobe writes its result to the same file.
        SetEnvironmentVariableA("KIT_PROBE_LOG", probeLog_.c_str());
    }
    // Undoes SetUp. Tests with a table call the pair themselves at the start of each row, so it
    // has to leave nothing behind that the next SetUp or a following test would trip over.
    void TearDown() override
    {
        SetEnvironmentVariableA("KIT_PROBE_LOG", nullptr);
        ClearProductKey();
        RemoveTree(scratch_);
    }

    // Runs the kit's launcher with `tail` as its options. Checks that must hold for each run are
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT.
    RunResult Run(const std::string& tail)
    {
        // Without these two deletions, Ran() and SealSteps() could report what an earlier run in
        // the same test left behind.
        DeleteFileA(probeLog_.c_str());
        DeleteFileA(runLog_.c_str());
        RunOptions start;
        start.watchBoxes = true;
        start.timeoutMs = kRunLimitMs;
        // The working folder is deliberately not the kit folder. A relative /LOG= that ends up in
        // the kit therefore got there through the launcher and not through the current directory.
        start.directory = Widen(scratch_);
        const RunResult run = RunProcess(L"\"" + kitW_ + L"\\Ferrwind.exe\" " + Widen(tail), start);
        EXPECT_TRUE(run.started) << tail;
        EXPECT_TRUE(run.finished) << tail;
        return run;
    }
    // The run's "seal:" lines.
    std::vector<std::string> SealSteps() const
    {
        std::vector<std::string> steps;
        for (const std::string& step : StepLog(runLog_))
            if (step.rfind("- seal:", 0) == 0)
                steps.push_back(step);
        return steps;
    }
    // Gives the labels of the commands that the last Run() started. Run() deletes the probe's log
    // first, so an empty string means that no command left a record.
    std::string Ran() const
    {
        return proberecords::Labels(proberecords::Read(probeLog_));
    }
    // kitcheck /JSON on the kit with the launcher options `tail`, from the same folder and
    // before the launcher runs.
    nlohmann::json Kitcheck(const std::string& tail, DWORD* exitCode = nullptr)
    {
        RunOptions start;
        start.timeoutMs = kRunLimitMs;
        start.directory = Widen(scratch_);
        // Kept outside the kit folder, because the report is created while kitcheck examines the
        // kit and would otherwise be an unlisted file.
        start.outputFile = scratch_ + "\\kitcheck.json";
        const RunResult run = RunProcess(L"\"" + Widen(ExeDir()) + L"\\kitcheck.exe\" /JSON \"" +
                                             kitW_ + L"\" -- " + Widen(tail),
                                         start);
        EXPECT_TRUE(run.finished) << tail;
        if (exitCode != nullptr)
            *exitCode = run.exitCode;
        const std::string text = ReadFileText(start.outputFile);
        DeleteFileA(start.outputFile.c_str());
        // With exceptions turned off, text that is not JSON comes back as a discarded value. The
        // check below then shows the text itself instead of a parse error without context.
        nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(report.is_discarded()) << text;
        return report;
    }
    // kitcheck /SEAL with `arguments`, its output as text.
    struct SealOutput {
        DWORD exitCode;
        std::string output;
    };
    // `arguments` goes onto the command line as it is, so callers quote the folder themselves.
    // That lets a row leave the folder out altogether.
    SealOutput SealCommandOutput(const std::wstring& arguments)
    {
        RunOptions start;
        start.timeoutMs = kRunLimitMs;
        start.directory = Widen(scratch_);
        start.outputFile = scratch_ + "\\seal.txt";
        const RunResult run =
            RunProcess(L"\"" + Widen(ExeDir()) + L"\\kitcheck.exe\" /SEAL " + arguments, start);
        EXPECT_TRUE(run.finished);
        SealOutput output = {run.exitCode, ReadFileText(start.outputFile)};
        DeleteFileA(start.outputFile.c_str());
        return output;
    }
    // /VERIFY= has to stay last: rows put more than a pin there. An empty string gives a bare
    // "/VERIFY=", and "P /VERIFY=P" gives the option twice.
    std::string Deployment(const std::string& pin) const
    {
        return "/SILENT /EXITCODE /LOG=" + runLog_ + " /VERIFY=" + pin;
    }

    std::string scratch_, kit_, probeLog_, runLog_;
    // The same folder as kit_ in UTF-16, for the sealkit functions and for file names that the
    // ANSI code page cannot hold.
    std::wstring kitW_;
};

// Touches A to F only, which is enough for hex digits; other characters pass through unchanged.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One change to the sealed kit and what the launcher must make of it.
struct Row {
    const char* label;
    // Changes the kit after it was sealed; answers the /VERIFY= value to give (from the pin).
    std::function<std::string(LauncherSealTest*, const std::string& pin)> change;
    // The launcher's exit code under /EXITCODE: 0 when the seal holds and the command ran, 6 when
    // the kit is refused. kitcheck's own code is a different one, 0 or 2.
    DWORD exitCode;
    // The seal line must begin with this, after "- seal: ".
    std::function<std::string(LauncherSealTest*, const std::string& pin)> sealLine;
};

TEST_F(LauncherSealTest, EachChangeOfTheKitIsFound)
{
    using T = LauncherSealTest;
    auto same = [](T*, const std::string& pin) { return pin; };
    // Reads the file when it is called, which is after the launcher's run. It therefore gives the
    // hash of the changed file, the one the log must show after "found".
    auto hashOf = [](T* t, const std::wstring& relative) {
        return sealkit::Sha256Hex(sealkit::ReadBytes(t->kitW_ + L"\\" + relative));
    };
    const std::vector<Row> rows = {
        {"untouched", same, 0,
         [](T*, const std::string& pin) {
             // The six are the files of SetUp. SHA256SUMS does not count itself; it is covered by
             // the pin.
             return "holds: SHA256SUMS has the pinned hash " + pin + ", 6 files match";
         }},
        {"the pin in capitals", [](T*, const std::string& pin) { return Upper(pin); }, 0,
         [](T*, const std::string& given) {
             // The pin is accepted in capitals, but the log writes the hash in small letters,
             // hence Lower on the value that was given.
             return "holds: SHA256SUMS has the pinned hash " + Lower(given) + ", 6 files match";
         }},
        {"a byte of the payload changed",
         [&](T* t, const std::string& pin) {
             std::string bytes = sealkit::ReadBytes(t->kitW_ + L"\\payload.msi");
             // The size stays 4096 bytes, so only a comparison of contents can find this change.
             // The next row does the same with "date" for "data".
             bytes[100] = 'q';
             sealkit::WriteBytes(t->kitW_ + L"\\payload.msi", bytes);
             return pin;
         },
         6,
         [&](T* t, const std::string&) {
             return "does not hold: payload.msi has changed: expected " +
                    sealkit::Sha256Hex(std::string(4096, 'p')) + ", found " +
                    hashOf(t, L"payload.msi") + "; nothing is run";
         }},
        {"a file in the subfolder changed",
         [](T* t, const std::string& pin) {
             sealkit::WriteBytes(t->kitW_ + L"\\sub\\data.txt", "date\n");
             return pin;
         },
         6,
         [&](T* t, const std::string&) {
             return "does not hold: sub/data.txt has changed: expected " +
                    sealkit::Sha256Hex("data\n") + ", found " + hashOf(t, L"sub\\data.txt") +
                    "; nothing is run";
         }},
        {"a file added",
         [](T* t, const std::string& pin) {
             sealkit::WriteBytes(t->kitW_ + L"\\added.dll", "planted");
             return pin;
         },
         6,
         [](T*, const std::string&) {
             return "does not hold: added.dll is not listed: found " +
                    sealkit::Sha256Hex("planted") + "; nothing is run";
         }},
        {"a file added in a new subfolder, and one changed",
         [](T* t, const std::string& pin) {
             // Two files fail here, new/x.cmd and payload.msi. The log names just one, the changed
             // payload, and counts the other as "1 more file fails", so the row also fixes which
             // of the two is named.
             MakeDirOrDie(t->kit_ + "\\new");
             sealkit::WriteBytes(t->kitW_ + L"\\new\\x.cmd", "x");
             sealkit::WriteBytes(t->kitW_ + L"\\payload.msi", "other");
             return pin;
         },
         6,
         [](T*, const std::string&) {
             return "does not hold: payload.msi has changed: expected " +
                    sealkit::Sha256Hex(std::string(4096, 'p')) + ", found " +
                    sealkit::Sha256Hex("other") + "; 1 more file fails; nothing is run";
         }},
        {"a listed file missing",
         [](T* t, const std::string& pin) {
             // A missing file has no contents to hash, so the expected line ends after the
             // "expected" hash and has no "found" part.
             DeleteFileW((t->kitW_ + L"\\sub\\data.txt").c_str());
             return pin;
         },
         6,
         [](T*, const std::string&) {
             return "does not hold: sub/data.txt is missing: expected " +
                    sealkit::Sha256Hex("data\n") + "; nothing is run";
         }},
        {"SHA256SUMS changed to match the changed payload",
         [](T* t, const std::string& pin) {
             sealkit::WriteBytes(t->kitW_ + L"\\payload.msi", "other");
             // The new SHA256SUMS agrees with the changed kit, and a check of the list alone would
             // pass. The row returns the pin of the first seal, which the new list no longer
             // matches.
             sealkit::Seal(t->kitW_);
             return pin;
         },
         6,
         [](T* t, const std::string& pin) {
             return "does not hold: SHA256SUMS has changed: expected " + pin + ", found " +
                    sealkit::Sha256Hex(sealkit::ReadBytes(t->kitW_ + L"\\SHA256SUMS")) +
                    "; nothing is run";
         }},
        {"SHA256SUMS missing",
         [](T* t, const std::string& pin) {
             DeleteFileW((t->kitW_ + L"\\SHA256SUMS").c_str());
             return pin;
         },
         6,
         [](T*, const std::string&) {
             return "does not hold: SHA256SUMS is missing; nothing is run";
         }},
        {"63 hex digits", [](T*, const std::string& pin) { return pin.substr(0, 63); }, 6,
         [](T*, const std::string&) {
             return "does not hold: the /VERIFY= value is not 64 hex digits; nothing is run";
         }},
        {"65 hex digits", [](T*, const std::string& pin) { return pin + "0"; }, 6,
         [](T*, const std::string&) {
             return "does not hold: the /VERIFY= value is not 64 hex digits; nothing is run";
         }},
        {"a digit that is no hex digit",
         [](T*, const std::string& pin) { return "g" + pin.substr(1); }, 6,
         [](T*, const std::string&) {
             return "does not hold: the /VERIFY= value is not 64 hex digits; nothing is run";
         }},
        {"an empty value", [](T*, const std::string&) { return std::string(); }, 6,
         [](T*, const std::string&) {
             return "does not hold: the /VERIFY= value is not 64 hex digits; nothing is run";
         }},
        {"given twice, both right",
         [](T*, const std::string& pin) { return pin + " /VERIFY=" + pin; }, 6,
         [](T*, const std::string&) {
             // Refused even though both values are right and equal: the count of options decides,
             // not whether they agree.
             return "does not hold: /VERIFY= is given more than once; nothing is run";
         }},
        {"SHA256SUMS with CRLF line ends, pinned as it is",
         [](T* t, const std::string&) {
             std::string text = sealkit::SealText(t->kitW_), crlf;
             for (char c : text)
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             sealkit::WriteBytes(t->kitW_ + L"\\SHA256SUMS", crlf);
             return sealkit::Sha256Hex(crlf);
         },
         6,
         [](T*, const std::string&) {
             return "does not hold: SHA256SUMS, line 1: not a line of a seal, or a path listed "
                    "twice; nothing is run";
         }},
        {"SHA256SUMS with a path listed twice, pinned as it is",
         [](T* t, const std::string&) {
             std::string text = sealkit::SealText(t->kitW_);
             text += text.substr(0, text.find('\n') + 1);
             sealkit::WriteBytes(t->kitW_ + L"\\SHA256SUMS", text);
             return sealkit::Sha256Hex(text);
         },
         6,
         [](T*, const std::string&) {
             return "does not hold: SHA256SUMS, line 7: not a line of a seal, or a path listed "
                    "twice; nothing is run";
         }},
        {"SHA256SUMS with a line in binary mode (blank and *), pinned as it is",
         [](T* t, const std::string&) {
             std::string text = sealkit::SealText(t->kitW_);
             // A line is 64 hex digits at index 0 to 63, a blank at 64 and the mode character at
             // 65, a second blank for text or "*" for binary. Both forms must be read alike, so
             // this row holds.
             text[65] = '*';
             sealkit::WriteBytes(t->kitW_ + L"\\SHA256SUMS", text);
             return sealkit::Sha256Hex(text);
         },
         0,
         [](T*, const std::string& pin) {
             return "holds: SHA256SUMS has the pinned hash " + pin + ", 6 files match";
         }},
        {"a wrong pin", [](T*, const std::string&) { return std::string(kZeroPin); }, 6,
         [](T* t, const std::string&) {
             // The value has the right form, so it gets past the check for 64 hex digits and is
             // refused only when it is compared with the hash of SHA256SUMS.
             return std::string("does not hold: SHA256SUMS has changed: expected ") + kZeroPin +
                    ", found " +
                    sealkit::Sha256Hex(sealkit::ReadBytes(t->kitW_ + L"\\SHA256SUMS")) +
                    "; nothing is run";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // gtest has already called SetUp once, so each row first clears away the kit before it and
        // then builds its own. The kit of the last row is left to gtest's own TearDown.
        TearDown();
        SetUp();
        const std::string pin = sealkit::Seal(kitW_);
        // The change must follow the sealing, or the seal would simply include it. What it returns
        // replaces the pin on the command line and may be no valid pin at all.
        const std::string given = row.change(this, pin);
        DWORD kitcheckCode = 0;
        // kitcheck and the launcher get the same options and look at the same kit, so their
        // answers can be compared directly.
        const nlohmann::json report = Kitcheck(Deployment(given), &kitcheckCode);
        const RunResult run = Run(Deployment(given));
        // kitcheck predicts the launcher's answer and says why in the words of its log.
        EXPECT_EQ(report["launcherExitCode"]["code"], run.exitCode) << report.dump(1);
        EXPECT_EQ(kitcheckCode, row.exitCode == 0 ? 0u : 2u) << report.dump(1);
        // Gets the value that was given and not the pin of the seal. The two differ where a row
        // seals the kit anew, as with the CRLF list, or rewrites the pin.
        const std::string line = row.sealLine(this, given);
        // The report holds the bare reason, the log wraps it in these two. For example "does not
        // hold: SHA256SUMS is missing; nothing is run" has 52 characters; without the 15 in front
        // and the 16 behind, the 21 of "SHA256SUMS is missing" remain.
        const std::string prefix = "does not hold: ", suffix = "; nothing is run";
        if (row.exitCode == 6 && line.size() > prefix.size() + suffix.size())
            EXPECT_EQ(report["seal"]["fault"],
                      line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
        else
            EXPECT_TRUE(report["seal"]["fault"].is_null()) << report.dump(1);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.boxes.size(), 0u);
        EXPECT_EQ(Ran(), row.exitCode == 0 ? "ran" : "");
        // Compares the whole list, so a second seal line fails the row just as a missing one does.
        const std::vector<std::string> expected = {"- seal: " + line};
        EXPECT_EQ(SealSteps(), expected);
        const std::vector<std::string> steps = StepLog(runLog_);
        // Ends the test here if the log is empty, because back() on an empty vector is undefined.
        ASSERT_FALSE(steps.empty());
        if (row.exitCode == 6)
            EXPECT_EQ(steps.back(), "- result: 6: the kit does not hold its seal");
    }
}

TEST_F(LauncherSealTest, WithoutThePinAStaleSealIsNotLookedAt)
{
    sealkit::Seal(kitW_);
    // Either of these two changes would give exit code 6 with a pin. Without /VERIFY= the run must
    // succeed, and the log must not mention the seal at all.
    sealkit::WriteBytes(kitW_ + L"\\payload.msi", "changed");
    sealkit::WriteBytes(kitW_ + L"\\added.txt", "added");
    const RunResult run = Run("/SILENT /EXITCODE /LOG=" + runLog_);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Ran(), "ran");
    EXPECT_EQ(SealSteps(), std::vector<std::string>());
}

TEST_F(LauncherSealTest, TheRefusalBoxNamesTheFile)
{
    const std::string pin = sealkit::Seal(kitW_);
    sealkit::WriteBytes(kitW_ + L"\\added.dll", "planted");
    struct BoxRow {
        const char* label;
        const char* options;
        // The boxes in the order in which they appear; an empty list means that the refusal must
        // stay silent.
        std::vector<std::string> captions;
    };
    const BoxRow rows[] = {
        {"no options", "", {"Hotfix Error"}},
        {"/DEBUG", "/DEBUG", {"Hotfix Error", "DEBUG"}},
        {"/SILENT", "/SILENT", {}},
    };
    // The box carries the same reason as the log, "added.dll is not listed: found" and the hash,
    // in a sentence of its own.
    const std::string text = "This hotfix kit does not match its seal: added.dll is not "
                             "listed: found " +
                             sealkit::Sha256Hex("planted") + ". Nothing was run.";
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.label);
        const RunResult run = Run(std::string(row.options) + " /VERIFY=" + pin);
        // The kit is refused, yet the exit code is 0, because none of these rows gives /EXITCODE.
        // The empty Ran() is what shows the refusal.
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(Ran(), "");
        std::string seen;
        for (const boxwatch::Box& box : run.boxes)
            seen += boxwatch::Describe(box) + "\n";
        // Must end the test on a mismatch, since the loop below indexes run.boxes by the number of
        // expected captions.
        ASSERT_EQ(run.boxes.size(), row.captions.size()) << seen;
        for (size_t i = 0; i < row.captions.size(); ++i)
            EXPECT_EQ(run.boxes[i].caption, row.captions[i]);
        if (!row.captions.empty())
            EXPECT_EQ(run.boxes[0].text, text);
        if (row.captions.size() > 1)
            EXPECT_EQ(run.boxes[1].text, "Abnormal Termination");
    }
}

TEST_F(LauncherSealTest, ARefusedReleaseComesFirst)
{
    const std::string pin = sealkit::Seal(kitW_);
    sealkit::WriteBytes(kitW_ + L"\\added.dll", "planted");
    // Now two conditions are wrong at once: the installed release and the seal, which added.dll
    // breaks. Exit code 1 instead of 6, and a log without a seal line, show that the release is
    // judged before the seal is looked at.
    InstallProduct(scratch_ + "\\product7", "v7_0_0_0");
    const RunResult run = Run(Deployment(pin));
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(SealSteps(), std::vector<std::string>());
}

TEST_F(LauncherSealTest, ABrokenSealComesBeforeALogThatCannotBeOpened)
{
    // The folder "nofolder" does not exist, so the log cannot be created. With a broken seal as
    // well, 6 must win. The seal line itself cannot be checked here, as there is no log to read it
    // from.
    const std::string pin = sealkit::Seal(kitW_);
    sealkit::WriteBytes(kitW_ + L"\\added.dll", "planted");
    const std::string tail =
        "/SILENT /EXITCODE /LOG=" + scratch_ + "\\nofolder\\x.log /VERIFY=" + pin;
    const nlohmann::json report = Kitcheck(tail);
    const RunResult run = Run(tail);
    EXPECT_EQ(run.exitCode, 6u);
    EXPECT_EQ(report["launcherExitCode"]["code"], 6) << report.dump(1);
    // A prediction of the exit code normally depends on what the commands return. With a broken
    // seal none is started, so kitcheck must say that it assumes nothing.
    EXPECT_EQ(report["launcherExitCode"]["assumes"], "nothing: no command of the list runs");
    EXPECT_EQ(Ran(), "");
}

TEST_F(LauncherSealTest, TheLogInsideTheKitIsTheOneException)
{
    struct LogRow {
        const char* label;
        const char* log; // /LOG= as given, relative to the kit folder
        const wchar_t* file;
    };
    const LogRow rows[] = {
        {"beside the launcher, relative", "hotfix.log", L"hotfix.log"},
        {"in the subfolder, relative", "sub\\hotfix.log", L"sub\\hotfix.log"},
    };
    for (const LogRow& row : rows) {
        SCOPED_TRACE(row.label);
        TearDown();
        SetUp();
        const std::string pin = sealkit::Seal(kitW_);
        // Run() deletes only runLog_, so the log in the kit folder survives into the second round.
        // It is not in the seal and must still not count as an added file.
        for (int round = 0; round < 2; ++round) {
            // The second run finds the log of the first one there already.
            const RunResult run =
                Run(std::string("/SILENT /EXITCODE /LOG=") + row.log + " /VERIFY=" + pin);
            EXPECT_EQ(run.exitCode, 0u) << "round " << round;
            EXPECT_EQ(Ran(), "ran") << "round " << round;
        }
        // Read from the kit folder although the launcher was started in the scratch folder: a
        // relative /LOG= counts from the kit. SealSteps() is of no use here because it reads
        // runLog_.
        const std::string log = sealkit::ReadBytes(kitW_ + L"\\" + row.file);
        EXPECT_NE(log.find("seal: holds"), std::string::npos) << log;
    }
    // Another log file in the kit folder is a file like any other.
    TearDown();
    SetUp();
    // This log is sealed and then grows, while /LOG= names hotfix.log. The exception belongs to
    // the file named by /LOG= and not to the ending .log, so the kit must be refused.
    sealkit::WriteBytes(kitW_ + L"\\old.log", "an older run");
    const std::string pin = sealkit::Seal(kitW_);
    sealkit::WriteBytes(kitW_ + L"\\old.log", "an older run, and more");
    EXPECT_EQ(Run("/SILENT /EXITCODE /LOG=hotfix.log /VERIFY=" + pin).exitCode, 6u);
    EXPECT_EQ(Ran(), "");
}

TEST_F(LauncherSealTest, NamesTheCodePageCannotWrite)
{
    // U+8868 and U+FF41 are characters of code page 932, not of 1252, which writes U+FF41 as
    // "a" and U+8868 as "?".
    const std::vector<std::wstring> names = {L"\u8868.txt", L"sub\\\uFF41\u8868.cab"};
    for (const std::wstring& name : names)
        sealkit::WriteBytes(kitW_ + L"\\" + name, "named");
    const std::string pin = sealkit::Seal(kitW_);
    // The seal lists paths in UTF-8 with forward slashes: U+FF41 is EF BD 81 and U+8868 is E8 A1
    // A8. The adjacent file name on disk uses a backslash.
    EXPECT_NE(sealkit::ReadBytes(kitW_ + L"\\SHA256SUMS").find("sub/\xEF\xBD\x81\xE8\xA1\xA8.cab"),
              std::string::npos);
    RunResult run = Run(Deployment(pin));
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Ran(), "ran");

    // The name that 1252 makes of it ("a" for U+FF41) is another file, which the seal does
    // not list.
    sealkit::WriteBytes(kitW_ + L"\\sub\\a\u8868.cab", "twin");
    run = Run(Deployment(pin));
    EXPECT_EQ(run.exitCode, 6u);
    EXPECT_EQ(Ran(), "");
    // Removed so that the next refusal can only come from the changed file and not from the twin.
    DeleteFileW((kitW_ + L"\\sub\\a\u8868.cab").c_str());

    sealkit::WriteBytes(kitW_ + L"\\sub\\\uFF41\u8868.cab", "changed");
    run = Run(Deployment(pin));
    EXPECT_EQ(run.exitCode, 6u);
    EXPECT_EQ(Ran(), "");
    const std::vector<std::string> steps = SealSteps();
    ASSERT_EQ(steps.size(), 1u);
    // The log is in the ANSI code page: a character it lacks is shown as "?".
    const std::string shown =
        IsDoubleByteRun() ? std::string("sub/\x82\x81") + kHyo + ".cab" : std::string("sub/??.cab");
    // Only the beginning is compared, as the two hashes follow. In a run that is not double-byte
    // both characters must appear as "?", so U+FF41 must not turn into the "a" that would point to
    // the wrong file.
    EXPECT_EQ(steps[0].rfind("- seal: does not hold: " + shown + " has changed", 0), 0u)
        << steps[0];
}

TEST_F(LauncherSealTest, ACommandCannotWriteASealedFile)
{
    struct WriteRow {
        const char* label;
        const char* target;
    };
    const WriteRow rows[] = {
        {"the payload", "payload.msi"},
        {"a file in the subfolder", "sub\\data.txt"},
        {"the launch list", "Ferrwind.ini"},
        {"the seal itself", "SHA256SUMS"},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.label);
        TearDown();
        SetUp();
        // Written before the seal is made, because the launch list is one of the sealed files. The
        // target is given to the probe relative to the kit folder.
        WriteFileText(kit_ + "\\Ferrwind.ini",
                      "[Ferrowind]\napp1=\"" + kit_ + "\\writeprobe.exe\" " + row.target + "\n");
        const std::wstring target = kitW_ + L"\\" + Widen(row.target);
        const std::string pin = sealkit::Seal(kitW_);
        const std::string sealed = sealkit::ReadBytes(target);
        const RunResult run = Run(Deployment(pin));
        // The probe's failed attempts do not make the launcher fail; what counts is the probe's
        // own record below and the unchanged bytes.
        EXPECT_EQ(run.exitCode, 0u);
        // ERROR_SHARING_VIOLATION for each try while the list runs.
        EXPECT_EQ(ReadFileText(probeLog_), "open-for-writing=32 delete=32 rename=32\r\n");
        EXPECT_EQ(sealkit::ReadBytes(target), sealed);

        // Without the pin the same command changes the file: the handles make the difference.
        Run("/SILENT /EXITCODE /LOG=" + runLog_);
        // Compares the open and delete results and leaves the rename result open.
        EXPECT_EQ(ReadFileText(probeLog_).rfind("open-for-writing=0 delete=0", 0), 0u)
            << ReadFileText(probeLog_);
    }
}

TEST_F(LauncherSealTest, ALargePayloadHashesInBoundedMemory)
{
    // 64 MiB, written in pieces.
    const std::wstring payload = kitW_ + L"\\large.cab";
    HANDLE file = CreateFileW(payload.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string piece(1 << 20, '\0');
    for (int i = 0; i < 64; ++i) {
        // Marks one byte in each 4096, starting from a value that depends on the piece, so the
        // pieces differ. In piece 3, for instance, byte 0 is 3 and byte 4096 is 4; the bytes
        // between stay zero.
        for (size_t j = 0; j < piece.size(); j += 4096)
            piece[j] = static_cast<char>(i + j / 4096);
        DWORD written = 0;
        WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
    }
    // The file was opened without sharing, so it has to be closed before Seal can read it.
    CloseHandle(file);
    const std::string pin = sealkit::Seal(kitW_);
    const RunResult run = Run(Deployment(pin));
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Ran(), "ran");
    EXPECT_EQ(SealSteps(),
              std::vector<std::string>{"- seal: holds: SHA256SUMS has the pinned hash " + pin +
                                       ", 7 files match"});
    // One byte at the end changed is found as well: the whole file is read.
    HANDLE end = CreateFileW(payload.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(end, INVALID_HANDLE_VALUE);
    // Moves to the last byte, so the write below replaces it and the size stays the same. That
    // byte was zero, since only multiples of 4096 were marked, so "!" is a real change.
    SetFilePointer(end, -1, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(end, "!", 1, &written, nullptr);
    CloseHandle(end);
    EXPECT_EQ(Run(Deployment(pin)).exitCode, 6u);
    EXPECT_EQ(Ran(), "");
}

} // namespace

namespace {

using SealRun = LauncherSealTest::SealOutput;

TEST_F(LauncherSealTest, KitcheckSealsWhatTheLauncherChecks)
{
    // Names the test makes in UTF-16: one that neither code page writes exactly (U+00E9 and
    // U+8868 together), a blank, and byte orders that differ from letter orders.
    const std::vector<std::wstring> names = {L"B.txt", L"a.txt", L"a-.txt",
                                             L"sub\\\u00e9\u8868 x.cab"};
    // Each file holds its own name as contents, so the four hashes differ and a hash set against
    // the wrong path would be noticed.
    for (const std::wstring& name : names)
        sealkit::WriteBytes(kitW_ + L"\\" + name, sealkit::ToUtf8(name));
    // A seal from an earlier time must be replaced, and must not be listed in the new one as a
    // file of the kit.
    sealkit::WriteBytes(kitW_ + L"\\SHA256SUMS", "stale\n");
    const SealRun run = SealCommandOutput(L"\"" + kitW_ + L"\"");
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::string written = sealkit::ReadBytes(kitW_ + L"\\SHA256SUMS");
    // The test's own writer is the reference, byte for byte, so the order of the lines counts too.
    // By bytes, B.txt comes before a-.txt, and a-.txt before a.txt, as "-" is 2D and "." is 2E.
    EXPECT_EQ(written, sealkit::SealText(kitW_));
    const std::string pin = sealkit::Sha256Hex(written);
    EXPECT_NE(run.output.find("\r\nPin: " + pin + "\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  Ferrwind.exe /SILENT /EXITCODE /EXITONFAIL "
                              "/LOG=C:\\Windows\\Logs\\QX602-HF3.log /VERIFY=" +
                              pin + "\r\n"),
              std::string::npos)
        << run.output;
    // Six files of SetUp and the four named above make ten. SHA256SUMS is not in that count, so an
    // eleventh would be something that the sealing left in the folder.
    EXPECT_EQ(sealkit::FilesUnder(kitW_).size(), 10u) << "a temporary file is left";
    // The pin it printed is the one the launcher takes.
    EXPECT_EQ(Run(Deployment(pin)).exitCode, 0u);
    EXPECT_EQ(Ran(), "ran");
}

TEST_F(LauncherSealTest, KitcheckRefusesWhatItCannotSeal)
{
    sealkit::WriteBytes(kitW_ + L"\\SHA256SUMS", "the old seal\n");
    // Taken before the first row, so that each row can show that a refused sealing neither adds
    // nor removes a file.
    const std::vector<std::string> before = sealkit::FilesUnder(kitW_);
    // Held open without read sharing, as by a program that writes it.
    HANDLE held = CreateFileW((kitW_ + L"\\payload.msi").c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct RefusedRow {
        const char* label;
        std::wstring arguments;
        // A part of the output that must appear. The two rows without a folder expect the usage
        // line.
        const char* says;
    };
    const std::vector<RefusedRow> rows = {
        {"a file it cannot read", L"\"" + kitW_ + L"\"", "payload.msi: cannot be read"},
        {"no such folder", L"\"" + kitW_ + L"\\none\"", "no such folder"},
        {"a pin among the launcher options", L"\"" + kitW_ + L"\" -- /VERIFY=" + Widen(kZeroPin),
         "the launcher options hold a pin already"},
        {"no folder", L"", "kitcheck /SEAL KIT-FOLDER"},
        {"no folder before the launcher options", L"-- /SILENT", "kitcheck /SEAL KIT-FOLDER"},
    };
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(row.label);
        const SealRun run = SealCommandOutput(row.arguments);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
        // A refusal must leave the old seal as it was, even when it comes while files are being
        // read, as with the held payload. A half-written list in its place would fail here.
        EXPECT_EQ(sealkit::ReadBytes(kitW_ + L"\\SHA256SUMS"), "the old seal\n");
        EXPECT_EQ(sealkit::FilesUnder(kitW_), before);
    }
    // Closed before TearDown removes the folder: the handle shares nothing, so payload.msi could
    // not be deleted while it is open.
    CloseHandle(held);
}

} // namespace
