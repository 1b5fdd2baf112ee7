// The command-line tail, the option rule and the character walk they stand on.
#include "ansitext.h"
#include "cmdline.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testsupport::IsDoubleByteRun;

namespace {

// One command line and the tail expected from it. A `doubleByteOnly` row holds bytes that mean
// something else under a single-byte code page: there the 0x22 in "\x95\x22" would be a quote of
// its own and end the quoted name early, so the expected tail would be wrong.
struct TailRow {
    const char* label;
    const char* commandLine;
    const char* tail;
    bool doubleByteOnly;
};

// Under code page 932 "\x95\x22" is one character whose second byte is a double quote, and
// "\x95\x5C" one whose second byte is a backslash.
const TailRow kTailRows[] = {
    {"plain name, one option", "Ferrwind.exe /DEBUG", "/DEBUG", false},
    {"quoted name, option right after the quote", "\"C:\\kit\\Ferrwind.exe\"/DEBUG", "/DEBUG",
     false},
    {"quoted name with blanks", "\"C:\\my kit\\Ferrwind.exe\" /DEBUG /EXITONFAIL",
     "/DEBUG /EXITONFAIL", false},
    {"text after the closing quote belongs to the tail", "\"show tail\"rest /DEBUG", "rest /DEBUG",
     false},
    {"a quote inside a plain name", "abc\"def ghi\" /X", "ghi\" /X", false},
    {"no tail", "Ferrwind.exe", "", false},
    {"only blanks after the name", "Ferrwind.exe   \t ", "", false},
    {"quoted name without closing quote", "\"C:\\kit\\Ferrwind.exe /DEBUG", "", false},
    {"empty command line", "", "", false},
    {"empty quoted name", "\"\" /X", "/X", false},
    {"tabs and control characters are dropped", "a.exe\t\x01\x1F /X", "/X", false},
    {"blanks inside the tail are kept", "a.exe /X  /Y ", "/X  /Y ", false},
    {"second byte 0x22 ends no quoted name", "\"C:\\\x95\x22.exe\" /DEBUG", "/DEBUG", true},
    {"second byte 0x22 in a plain name", "C:\\\x95\x22.exe /DEBUG", "/DEBUG", true},
    {"lone lead byte at the end of a quoted name", "\"C:\\a\x95", "", true},
    {"lone lead byte at the end of a plain name", "C:\\a\x95", "", true},
};

TEST(CommandLineTail, Table)
{
    const bool doubleByte = IsDoubleByteRun();
    for (const TailRow& row : kTailRows) {
        if (row.doubleByteOnly && !doubleByte)
            continue;
        const char* tail = cmdline::CommandLineTail(row.commandLine);
        // Compares the text only; an empty tail held anywhere in memory would pass here.
        EXPECT_STREQ(tail, row.tail) << row.label;
        // With the next check this pins the answer to a place inside the command line itself, its
        // terminator included. For "C:\\a\x95" a walk that took the lone lead byte for two bytes
        // would step over the terminator, which the upper bound catches.
        EXPECT_GE(tail, row.commandLine) << row.label;
        EXPECT_LE(tail, row.commandLine + std::strlen(row.commandLine)) << row.label;
    }
}

// One search for `option` in `tail`. The rows fix the rule: the option counts wherever its exact
// letters begin at a whole character, with no word boundary on either side, so "/DEBUGGING" holds
// "/DEBUG" but "/debug" does not.
struct OptionRow {
    const char* label;
    const char* tail;
    const char* option;
    bool present;
    bool doubleByteOnly;
};

const OptionRow kOptionRows[] = {
    {"alone", "/DEBUG", "/DEBUG", true, false},
    {"among others", "/EXITONFAIL /DEBUG", "/DEBUG", true, false},
    {"without blank between", "/EXITONFAIL/DEBUG", "/DEBUG", true, false},
    {"followed by letters", "/DEBUGGING", "/DEBUG", true, false},
    {"preceded by letters", "x/DEBUG", "/DEBUG", true, false},
    {"lower case", "/debug", "/DEBUG", false, false},
    {"one letter in lower case", "/DEBUg", "/DEBUG", false, false},
    {"cut short", "/DEBU", "/DEBUG", false, false},
    {"empty tail", "", "/DEBUG", false, false},
    // 0x95 0x2F is one character; its second byte is a slash, so no option begins there.
    {"second byte taken for the option's slash", "\x95/DEBUG", "/DEBUG", false, true},
    {"after a whole double-byte character", "\x95\x5C/DEBUG", "/DEBUG", true, true},
    {"lone lead byte at the end", "/DEBU\x95", "/DEBUG", false, true},
};

TEST(HasOption, Table)
{
    const bool doubleByte = IsDoubleByteRun();
    for (const OptionRow& row : kOptionRows) {
        // The row "\x95/DEBUG" expects no option, which is true only where 0x95 takes the slash as
        // its second byte.
        if (row.doubleByteOnly && !doubleByte)
            continue;
        EXPECT_EQ(cmdline::HasOption(row.tail, row.option), row.present) << row.label;
    }
}

// The counterpart of the table's row with the same bytes, with the opposite answer, so a run under
// either kind of code page checks one of the two.
TEST(HasOption, ASecondByteSlashIsAnOptionUnderASingleByteCodePage)
{
    if (IsDoubleByteRun())
        GTEST_SKIP() << "needs a single-byte ANSI code page";
    // Here 0x95 is a character by itself, so the slash at offset 1 begins one and the option is
    // found.
    EXPECT_TRUE(cmdline::HasOption("\x95/DEBUG", "/DEBUG"));
}

struct LastCharRow {
    const char* label;
    const char* text;
    // Counted in bytes, not characters: in "C:\\\x95\x5C" the last character begins at byte 3,
    // although its second byte at 4 looks like a backslash.
    int lastOffset; // -1: no character
    bool doubleByteOnly;
};

const LastCharRow kLastCharRows[] = {
    {"empty", "", -1, false},
    {"one byte", "a", 0, false},
    {"trailing backslash", "C:\\dir\\", 6, false},
    {"double-byte character ending in 0x5C", "C:\\\x95\x5C", 3, true},
    {"lone lead byte at the end", "ab\x95", 2, true},
    {"double-byte character then a backslash", "\x95\x5C\\", 2, true},
};

TEST(AnsiText, LastChar)
{
    const bool doubleByte = IsDoubleByteRun();
    for (const LastCharRow& row : kLastCharRows) {
        if (row.doubleByteOnly && !doubleByte)
            continue;
        const char* last = ansitext::LastChar(row.text);
        // The empty text has its own branch because it has no last character: the answer is
        // nullptr, not a pointer to the terminator.
        if (row.lastOffset < 0)
            EXPECT_EQ(last, nullptr) << row.label;
        else
            EXPECT_EQ(last, row.text + row.lastOffset) << row.label;
    }
}

// Needs no double-byte run: a lone 0x95 is one byte long either way, as a whole character or as a
// lead byte cut off by the terminator.
TEST(AnsiText, NextCharNeverStepsPastTheTerminator)
{
    const char lone[] = "\x95";
    EXPECT_EQ(ansitext::NextChar(lone), lone + 1);
    // On the terminator the step stays where it is, so a loop over a text must test for the zero
    // itself or it never ends.
    EXPECT_EQ(ansitext::NextChar(lone + 1), lone + 1);
}

// Two texts and whether they are the same, byte case included.
struct SameTextRow {
    const char* label;
    const char* a;
    const char* b;
    bool same;
    bool doubleByteOnly;
};

const SameTextRow kSameTextRows[] = {
    {"equal", "%@%", "%@%", true, false},
    {"case differs", "abc", "ABC", false, false},
    {"longer", "%@%x", "%@%", false, false},
    {"shorter", "%@", "%@%", false, false},
    {"both empty", "", "", true, false},
    {"same double-byte text", "\x95\x5C%", "\x95\x5C%", true, true},
    {"lone lead byte against a whole character", "\x95", "\x95\x5C", false, true},
};

TEST(AnsiText, SameText)
{
    const bool doubleByte = IsDoubleByteRun();
    for (const SameTextRow& row : kSameTextRows) {
        if (row.doubleByteOnly && !doubleByte)
            continue;
        EXPECT_EQ(ansitext::SameText(row.a, row.b), row.same) << row.label;
        // The answer must not depend on the order of the texts: a comparison that stopped at the
        // end of its first text would take "%@%" and "%@%x" for equal in one order only.
        EXPECT_EQ(ansitext::SameText(row.b, row.a), row.same) << row.label << " (swapped)";
    }
}

} // namespace
