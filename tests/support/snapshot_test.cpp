// The registry snapshot that the "nothing is written" tests rest on: each kind of write a
// program could make between two snapshots shows in their difference, and a run that writes
// nothing shows none.
#include "snapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsupport::SnapshotDifference;
using testsupport::SnapshotRegistry;

// RemoveKey spells the last part of this path out again, and the rows below repeat it in the lines
// they expect, so a new name has to go into all of these places.
constexpr char kKey[] = "Software\\Kit snapshot test";

// Opens the key if it is already there, which the row that deletes a value relies on. The caller
// closes the returned handle.
HKEY CreateKey(HKEY root, const char* path, REGSAM view)
{
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
        ERROR_SUCCESS)
        << path;
    return key;
}

void SetText(HKEY root, const char* path, REGSAM view, const char* name, const char* text)
{
    HKEY key = CreateKey(root, path, view);
    // The size counts the terminating null, as REG_SZ data should: "one" is stored as 4 bytes.
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(strlen(text) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A key that is not there is no error, since the result of the deletion is not looked at; so this
// can run before the first row as well as after each one.
void RemoveKey(HKEY root, REGSAM view)
{
    HKEY parent = nullptr;
    if (RegOpenKeyExA(root, "Software", 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS)
        return;
    RegDeleteTreeA(parent, "Kit snapshot test");
    RegCloseKey(parent);
}

void RemoveKeys()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
            RemoveKey(root, view);
}

struct Row {
    const char* label;
    std::function<void()> before; // the state both snapshots start from
    // Must leave its traces in the registry by the time it returns, as the second snapshot is
    // taken right after it.
    std::function<void()> write;  // what happens between them
    const char* shows;            // a part of the one changed line expected, or "" for none
};

TEST(RegistrySnapshot, ShowsEachWriteBetweenTwoSnapshots)
{
    const auto nothing = [] {};
    const auto value = [] { SetText(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, "a", "one"); };
    // A changed value gives two lines, a "-" line with "one" and a "+" line with "One"; the row
    // looks for the new one. The two texts differ in letter case alone, so a comparison that
    // ignores case would miss the change.
    const std::vector<Row> rows = {
        {"nothing written", value, nothing, ""},
        {"a value read again", value,
         [] {
             HKEY key = nullptr;
             RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key);
             char data[16];
             DWORD size = sizeof data;
             RegQueryValueExA(key, "a", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
             RegCloseKey(key);
         },
         ""},
        {"a new empty key, 64-bit view", nothing,
         [] { RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY)); },
         "+ 64 [HKEY_LOCAL_MACHINE\\Software\\Kit snapshot test]"},
        {"a new empty key, 32-bit view", nothing,
         [] { RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY)); },
         "Wow6432Node\\Kit snapshot test]"},
        {"a new value in the user's key", nothing,
         [] { SetText(HKEY_CURRENT_USER, kKey, 0, "b", "two"); },
         "[HKEY_CURRENT_USER\\Software\\Kit snapshot test] \"b\"=\"two\""},
        {"a value changed", value,
         [] { SetText(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, "a", "One"); }, "\"a\"=\"One\""},
        {"a value deleted", value,
         [] {
             // The key exists from the row's starting state, so this opens it and the deleted
             // value is the one difference.
             HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY);
             RegDeleteValueA(key, "a");
             RegCloseKey(key);
         },
         "- 64 [HKEY_LOCAL_MACHINE\\Software\\Kit snapshot test] \"a\"=\"one\""},
    };
    for (const Row& row : rows) {
        RemoveKeys();
        row.before();
        const std::set<std::string> before = SnapshotRegistry();
        row.write();
        const std::vector<std::string> difference =
            SnapshotDifference(before, SnapshotRegistry(), {});
        // The second snapshot was taken inside the call above, so the keys can go before the
        // checks.
        RemoveKeys();
        std::string found;
        for (const std::string& line : difference)
            found += line + "\n";
        // An empty text is found in any string, so the search below would pass whatever had
        // changed; a row that expects nothing compares the whole difference instead.
        if (row.shows[0] == '\0') {
            EXPECT_EQ(found, "") << row.label;
            continue;
        }
        EXPECT_NE(found.find(row.shows), std::string::npos) << row.label << ":\n" << found;
    }
}

} // namespace
