// The probe against the real registry of the test prefix and real test builds of the UI
// library.
#include "probe.h"
#include "releaserules.h"
#include "steplog.h"
#include "testsupport.h"
#include "versionfunctions.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr VersionRule kLauncherRule = {6, 2, true};
constexpr VersionRule kSwitchRule = {7, 0, false};

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProductKey();
        scratch_ = MakeScratchDir("probe");
    }
    void TearDown() override
    {
        ClearProductKey();
        RemoveTree(scratch_);
    }

    // A product folder under the scratch folder holding the UI library `fixture`.
    std::string MakeProduct(const std::string& name, const std::string& fixture)
    {
        const std::string folder = scratch_ + "\\" + name;
        MakeDirOrDie(folder);
        CopyFileOrDie(FixturePath(fixture), folder + "\\QXUI50.dll");
        return folder;
    }

    // Runs LocateUiLibrary on a buffer filled with a sentinel first, so that the test sees
    // what the call really wrote.
    int Locate(std::string& shortPath)
    {
        std::vector<char> buffer(kShortPathBufferSize + 8, '\x55');
        const int result = LocateUiLibrary(buffer.data());
        for (size_t i = kShortPathBufferSize; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '\x55') << "written past the buffer at " << i;
        EXPECT_EQ(buffer[kShortPathBufferSize - 1], '\0');
        shortPath.assign(buffer.data());
        return result;
    }

    std::string scratch_;
};

TEST_F(ProbeTest, LocationWithAndWithoutTrailingBackslashGiveTheSamePath)
{
    const std::string folder = MakeProduct("product", "v6_2_0_0");
    const std::string expected = ShortPathOf(folder + "\\QXUI50.dll");
    for (const std::string& location : {folder, folder + "\\"}) {
        SCOPED_TRACE(location);
        SetProductText(View::Own, "Location", location);
        std::string shortPath;
        EXPECT_EQ(Locate(shortPath), 1);
        EXPECT_EQ(shortPath, expected);
    }
}

TEST_F(ProbeTest, FailuresToReadTheLocation)
{
    const std::string folder = MakeProduct("product", "v6_2_0_0");
    struct Row {
        const char* label;
        void (*arrange)(const std::string& folder);
    };
    const Row rows[] = {
        {"no product key", [](const std::string&) {}},
        {"key without Location",
         [](const std::string&) { SetProductText(View::Own, "ProductCode", "X"); }},
        {"Location only in the other registry view",
         [](const std::string& f) { SetProductText(View::Other, "Location", f); }},
        {"Location of 261 bytes",
         [](const std::string&) {
             const std::string text(260, 'a');
             SetProductText(View::Own, "Location", text);
         }},
        {"Location of 4096 bytes",
         [](const std::string&) {
             const std::string text(4095, 'a');
             SetProductText(View::Own, "Location", text);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearProductKey();
        row.arrange(folder);
        std::string shortPath = "sentinel";
        EXPECT_EQ(Locate(shortPath), 0);
        EXPECT_EQ(shortPath, "");
    }
}

// Fills the location up to `total` bytes with "." components that name the folder itself,
// so that a location of any length still names a real folder.
std::string PadLocation(const std::string& folder, size_t total)
{
    std::string location = folder;
    while (location.size() + 2 <= total)
        location += "\\.";
    while (location.size() < total)
        location += "\\";
    return location;
}

std::string FullPathOf(const std::string& path)
{
    char full[MAX_PATH + 1] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    EXPECT_GT(length, 0u) << path;
    return full;
}

TEST_F(ProbeTest, LocationLengthsAtTheLimit)
{
    const std::string folder = MakeProduct("p", "v6_2_0_0");
    const std::string expected = ShortPathOf(folder + "\\QXUI50.dll");
    // A long path over 259 characters has no short form, so only the shorter rows can show
    // that the location was taken whole; the longer ones show that it was accepted.
    struct Row {
        const char* label;
        size_t characters;
        bool terminated;
        int result;
        bool found;
    };
    const Row rows[] = {
        {"248 characters, the longest whose library can be found", 248, true, 1, true},
        {"259 characters and the terminator: 260 bytes", 259, true, 1, false},
        {"260 characters without a terminator: 260 bytes", 260, false, 1, false},
        {"260 characters and the terminator: 261 bytes", 260, true, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string location = PadLocation(folder, row.characters);
        ASSERT_EQ(location.size(), row.characters);
        // RegSetValueExA counts a terminator that follows a string's bytes, as Windows does;
        // a byte other than zero after them keeps the value at its exact size.
        const std::string bytes = location + (row.terminated ? '\0' : 'X');
        SetProductValue(View::Own, "Location", REG_SZ, bytes.data(),
                        static_cast<DWORD>(location.size() + (row.terminated ? 1 : 0)));
        std::string shortPath = "sentinel";
        EXPECT_EQ(Locate(shortPath), row.result);
        if (row.found)
            EXPECT_EQ(FullPathOf(shortPath), FullPathOf(expected)) << "location: " << location;
        else
            EXPECT_EQ(shortPath, "");
    }
}

// The library path is held to the limit that Windows documents for the ANSI file functions,
// 259 characters and the terminator, whatever the system at hand takes: a longer one finds
// no library. A relative "Location" is held to it by its full path, as Windows holds a
// relative path.
TEST_F(ProbeTest, LibraryPathsAtTheLimitOfTheFileFunctions)
{
    const std::string root = scratch_ + "\\deep";
    for (const LibraryPathRow& row : LibraryPathsAtTheLimit()) {
        SCOPED_TRACE(row.label);
        const std::string location = InstallProductAtPathLength(root, row, "v6_2_0_0");
        std::string shortPath = "sentinel";
        EXPECT_EQ(Locate(shortPath), 1);
        if (row.found)
            EXPECT_EQ(FullPathOf(shortPath),
                      FullPathOf(ShortPathOf(location + (row.trailingSeparator ? "" : "\\") +
                                             "QXUI50.dll")));
        else
            EXPECT_EQ(shortPath, "");

        // The same folder named from its parent, the current directory.
        const size_t cut = location.rfind('\\', location.size() - 2);
        char previous[MAX_PATH + 1] = {};
        GetCurrentDirectoryA(MAX_PATH, previous);
        ASSERT_TRUE(SetCurrentDirectoryA(location.substr(0, cut).c_str()));
        SetProductText(View::Own, "Location", location.substr(cut + 1));
        shortPath = "sentinel";
        EXPECT_EQ(Locate(shortPath), 1);
        SetCurrentDirectoryA(previous);
        EXPECT_EQ(shortPath.empty(), !row.found) << "relative: " << shortPath;
        RemoveTree(root);
    }
}

// The file functions take a path in UTF-16, so a double-byte character of the ANSI code page
// counts one towards the limit of 259, as on Windows: a library path of 259 characters in
// more bytes is found, one of 260 is not.
TEST_F(ProbeTest, DoubleByteCharactersCountOneTowardsTheLibraryPathLimit)
{
    if (!IsDoubleByteRun())
        GTEST_SKIP() << "the rows need a double-byte code page";
    struct Row {
        const char* label;
        size_t characters; // of the library's path
        bool found;
    };
    const Row rows[] = {
        {"259 characters in 269 bytes", 259, true},
        {"260 characters in 270 bytes", 260, false},
    };
    const std::string root = scratch_ + "\\deep";
    // The last folder: ten characters U+8868, two bytes each in code page 932.
    const std::wstring last(10, L'\u8868');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string parent = MakeDeepFolder(root, row.characters - 11 - (last.size() + 1));
        const std::wstring folder = Widen(parent) + L"\\" + last;
        MakeDirOrDieW(L"\\\\?\\" + folder);
        CopyFileOrDieW(Widen(FixturePath("v6_2_0_0")), L"\\\\?\\" + folder + L"\\QXUI50.dll");
        ASSERT_EQ(folder.size() + 11, row.characters);
        ASSERT_EQ(Narrow(folder).size() + 11, row.characters + last.size());
        SetProductTextW(View::Own, "Location", REG_SZ, folder);
        std::string shortPath = "sentinel";
        EXPECT_EQ(Locate(shortPath), 1);
        EXPECT_EQ(shortPath.empty(), !row.found) << shortPath;
        RemoveTree(root);
    }
}

TEST_F(ProbeTest, LocationOfOtherRegistryTypesIsTakenUpToItsFirstZero)
{
    const std::string folder = MakeProduct("product", "v6_2_0_0");
    const std::string expected = ShortPathOf(folder + "\\QXUI50.dll");
    // The folder, a zero byte, and bytes that would name another folder if read on.
    std::string bytes = folder + std::string(1, '\0') + "\\elsewhere";
    for (DWORD type : {REG_BINARY, REG_MULTI_SZ, REG_NONE, REG_EXPAND_SZ}) {
        SCOPED_TRACE(type);
        SetProductValue(View::Own, "Location", type, bytes.data(),
                        static_cast<DWORD>(bytes.size()));
        std::string shortPath;
        EXPECT_EQ(Locate(shortPath), 1);
        EXPECT_EQ(shortPath, expected);
    }
}

// A folder name that the ANSI code page writes only approximately names a twin folder, which
// anyone may have made: a string value is used only when it converts back exactly. Raw bytes
// of other types are never converted and stay as they are.
TEST_F(ProbeTest, LocationThatTheCodePageWritesOnlyApproximatelyIsNotFound)
{
    // The exact name is written through the wide function as well.
    const TwinProducts products = MakeTwinProducts(scratch_, "v6_2_0_0", "v6_2_0_0", "v6_2_0_0");
    const std::wstring& real = products.real;
    const std::string& twin = products.twin;
    const std::wstring& exact = products.exact;
    const std::string twinLibrary = ShortPathOf(twin + "\\QXUI50.dll");
    const std::string exactLibrary = ShortPathOf(Narrow(exact) + "\\QXUI50.dll");

    struct Row {
        const char* label;
        DWORD type;
        std::wstring location;
        int result;
        std::string shortPath;
    };
    const Row rows[] = {
        {"REG_SZ, approximated", REG_SZ, real, 0, ""},
        {"REG_SZ, approximated, trailing backslash", REG_SZ, real + L"\\", 0, ""},
        {"REG_EXPAND_SZ, approximated", REG_EXPAND_SZ, real, 0, ""},
        {"REG_MULTI_SZ, approximated", REG_MULTI_SZ, real, 0, ""},
        {"REG_SZ, a character the code page has", REG_SZ, exact, 1, exactLibrary},
        {"REG_EXPAND_SZ, a character the code page has", REG_EXPAND_SZ, exact, 1, exactLibrary},
        {"REG_MULTI_SZ, a character the code page has", REG_MULTI_SZ, exact, 1, exactLibrary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetProductTextW(View::Own, "Location", row.type, row.location);
        std::string shortPath = "sentinel";
        EXPECT_EQ(Locate(shortPath), row.result);
        EXPECT_EQ(shortPath, row.shortPath);
    }

    // The same ANSI text as raw bytes of a type that is no text: taken as it stands.
    const std::string bytes = Narrow(real) + std::string(1, '\0');
    SetProductValue(View::Own, "Location", REG_BINARY, bytes.data(),
                    static_cast<DWORD>(bytes.size()));
    std::string shortPath;
    EXPECT_EQ(Locate(shortPath), 1);
    EXPECT_EQ(shortPath, twinLibrary);
}

TEST_F(ProbeTest, ExpandableLocationIsNotExpanded)
{
    const std::string folder = MakeProduct("product", "v6_2_0_0");
    SetEnvironmentVariableA("KIT_PRODUCT_FOLDER", folder.c_str());
    const std::string location = "%KIT_PRODUCT_FOLDER%";
    SetProductValue(View::Own, "Location", REG_EXPAND_SZ, location.c_str(),
                    static_cast<DWORD>(location.size() + 1));
    std::string shortPath;
    EXPECT_EQ(Locate(shortPath), 1);
    EXPECT_EQ(shortPath, "");
    EXPECT_EQ(CheckUiLibraryVersion(shortPath.c_str(), kLauncherRule), 0);
    SetEnvironmentVariableA("KIT_PRODUCT_FOLDER", nullptr);
}

TEST_F(ProbeTest, MissingLibraryAndEmptyLocationGiveTheEmptyShortPath)
{
    const std::string folder = scratch_ + "\\empty";
    MakeDirOrDie(folder);
    for (const std::string& location : {folder, std::string()}) {
        SCOPED_TRACE("location '" + location + "'");
        SetProductText(View::Own, "Location", location);
        std::string shortPath = "sentinel";
        EXPECT_EQ(Locate(shortPath), 1);
        EXPECT_EQ(shortPath, "");
    }
}

TEST_F(ProbeTest, EmptyLocationNamesTheLibraryInTheRootOfTheCurrentDrive)
{
    // The root of the scratch folder's drive is made current, and a library is put there.
    const std::string root = scratch_.substr(0, 3);
    const std::string library = root + "QXUI50.dll";
    ASSERT_EQ(GetFileAttributesA(library.c_str()), INVALID_FILE_ATTRIBUTES)
        << "a UI library already stands in " << root;
    char previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(scratch_.c_str()));
    CopyFileOrDie(FixturePath("v6_2_0_0"), library);

    SetProductText(View::Own, "Location", "");
    std::string shortPath;
    EXPECT_EQ(Locate(shortPath), 1);
    EXPECT_EQ(shortPath, "\\QXUI50.dll");
    EXPECT_EQ(CheckUiLibraryVersion(shortPath.c_str(), kLauncherRule), 1);

    DeleteFileA(library.c_str());
    SetCurrentDirectoryA(previous);
}

// The short form is made by listing every folder on the way. A lookup that fails for a library
// that is there (here a folder on the way held open for deletion) gives the long path, which
// is then judged, and loaded as the switch loads it: still the file that Location names.
TEST_F(ProbeTest, AFailedShortPathLookupGivesTheLongPathOfALibraryThatIsThere)
{
    MakeDirOrDie(scratch_ + "\\upper");
    struct Row {
        const char* label;
        const char* held;    // the folder held open, under the scratch folder
        const char* fixture; // nullptr: no library
        int launcher;
        int compswitch;
    };
    const Row rows[] = {
        {"the product folder held, release 6.2", "upper\\product", "v6_2_0_0", 1, 0},
        {"a folder above it held, release 6.2", "upper", "v6_2_0_0", 1, 0},
        {"the product folder held, release 7.0", "upper\\product", "v7_0_0_0", 0, 1},
        {"the product folder held, release 6.3", "upper\\product", "v6_3_0_0", 0, 0},
        {"the product folder held, no library", "upper\\product", nullptr, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string folder = scratch_ + "\\upper\\product";
        RemoveTree(folder);
        MakeDirOrDie(folder);
        const std::string library = folder + "\\QXUI50.dll";
        if (row.fixture != nullptr)
            CopyFileOrDie(FixturePath(row.fixture), library);
        SetProductText(View::Own, "Location", folder);

        const HANDLE held = HoldForDeletion(scratch_ + "\\" + row.held);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        char lookup[kShortPathBufferSize] = {};
        // The lookup must really fail, or the row shows nothing.
        EXPECT_EQ(GetShortPathNameA(library.c_str(), lookup, kShortPathBufferSize - 1), 0u);
        std::string shortPath;
        EXPECT_EQ(Locate(shortPath), 1);
        EXPECT_EQ(shortPath, row.fixture != nullptr ? library : "");
        EXPECT_EQ(CheckUiLibraryVersion(shortPath.c_str(), kLauncherRule), row.launcher);
        EXPECT_EQ(CheckUiLibraryVersion(shortPath.c_str(), kSwitchRule), row.compswitch);
        if (row.compswitch == 1) {
            char loadPath[kShortPathBufferSize] = {};
            ASSERT_TRUE(QualifyPath(shortPath.c_str(), loadPath));
            const HMODULE module = LoadLibraryExA(loadPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            ASSERT_NE(module, nullptr) << "error " << GetLastError();
            char loaded[kShortPathBufferSize] = {};
            GetModuleFileNameA(module, loaded, kShortPathBufferSize);
            EXPECT_EQ(FullPathOf(loaded), FullPathOf(library));
            FreeLibrary(module);
        }
        CloseHandle(held);
    }
}

TEST_F(ProbeTest, SeparatorGoesByTheLastCharacterUnderADoubleByteCodePage)
{
    if (!IsDoubleByteRun())
        GTEST_SKIP() << "needs a double-byte ANSI code page";
    // A folder named U+8868: its name ends in the byte 0x5C, which is no separator.
    const std::string folder = MakeProduct(kHyo, "v6_2_0_0");
    const std::string expected = ShortPathOf(folder + "\\QXUI50.dll");
    for (const std::string& location : {folder, folder + "\\"}) {
        SCOPED_TRACE(location);
        SetProductText(View::Own, "Location", location);
        std::string shortPath;
        EXPECT_EQ(Locate(shortPath), 1);
        EXPECT_EQ(shortPath, expected);
    }
}

TEST_F(ProbeTest, FileVersionAgainstBothRules)
{
    struct Row {
        const char* fixture;
        int launcher;
        int compswitch;
    };
    const Row rows[] = {
        {"v6_2_0_0", 1, 0},  {"v6_2_99_1234", 1, 0},       {"v6_3_0_0", 0, 0},
        {"v6_20_0_0", 0, 0}, {"v6_1_0_0", 0, 0},           {"v7_2_0_0", 0, 1},
        {"v7_0_0_0", 0, 1},  {"v7_10_3_1", 0, 1},          {"v7_65535_1_1", 0, 1},
        {"v8_0_0_0", 0, 0},  {"product6_2_file6_3", 0, 0}, {"file6_2_product7_0", 1, 0},
        {"noversion", 0, 0}, {"nofixedinfo", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::string path = ShortPathOf(FixturePath(row.fixture));
        EXPECT_EQ(CheckUiLibraryVersion(path.c_str(), kLauncherRule), row.launcher);
        EXPECT_EQ(CheckUiLibraryVersion(path.c_str(), kSwitchRule), row.compswitch);
    }
}

// The version functions come only from the system folder's file by that name; without them
// no release is readable, and the reason names the file.
TEST_F(ProbeTest, VersionFunctionsAreBoundFromTheSystemFolderOnly)
{
    char system[MAX_PATH + 1] = {};
    ASSERT_NE(GetSystemDirectoryA(system, sizeof system), 0u);
    struct Row {
        const char* label;
        const char* fileName;
        bool bound;
        int launcher; // the verdict on release 6.2 with these functions
        std::string why;
    };
    const Row rows[] = {
        {"the system folder's version.dll", "version.dll", true, 1, ""},
        {"no such file in the system folder", "kit_no_such.dll", false, 0,
         std::string(system) + "\\kit_no_such.dll cannot be loaded, error 0x7e"},
        {"a system DLL without the version functions", "advapi32.dll", false, 0,
         std::string(system) + "\\advapi32.dll has no function GetFileVersionInfoSizeA"},
    };
    const std::string library = ShortPathOf(FixturePath("v6_2_0_0"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const versionfunctions::Functions* functions = versionfunctions::BindFrom(row.fileName);
        EXPECT_EQ(functions != nullptr, row.bound);
        EXPECT_EQ(versionfunctions::Bind(), functions) << "Bind answers the last binding";
        EXPECT_EQ(versionfunctions::WhyUnbound(), row.why);
        EXPECT_EQ(CheckUiLibraryVersion(library.c_str(), kLauncherRule), row.launcher);
        VS_FIXEDFILEINFO info = {};
        EXPECT_EQ(ReadFixedVersion(library.c_str(), &info), row.bound);
        if (functions == nullptr)
            continue;
        // Each function lies in the module loaded from the system folder's file.
        const void* addresses[] = {reinterpret_cast<const void*>(functions->getFileVersionInfoSize),
                                   reinterpret_cast<const void*>(functions->getFileVersionInfo),
                                   reinterpret_cast<const void*>(functions->verQueryValue)};
        for (const void* address : addresses) {
            HMODULE module = nullptr;
            ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                           static_cast<const char*>(address), &module));
            char file[MAX_PATH + 1] = {};
            ASSERT_NE(GetModuleFileNameA(module, file, sizeof file), 0u);
            EXPECT_EQ(lstrcmpiA(file, (std::string(system) + "\\" + row.fileName).c_str()), 0)
                << "bound from " << file;
        }
    }
    ASSERT_NE(versionfunctions::BindFrom("version.dll"), nullptr);
}

// Without the system folder's version functions the release is refused, and the log's
// release step says why, for every program's rule.
TEST_F(ProbeTest, ReleaseCheckWithoutTheVersionFunctionsIsRefusedAndLogged)
{
    char system[MAX_PATH + 1] = {};
    ASSERT_NE(GetSystemDirectoryA(system, sizeof system), 0u);
    struct Row {
        const char* label;
        const char* fixture;
        VersionRule rule;
    };
    const Row rows[] = {
        {"the launcher's release", "v6_2_0_0", kLauncherRule},
        {"the switch's release", "v7_0_0_0", kSwitchRule},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        InstallProduct(MakeProduct("product" + std::to_string(++round), row.fixture));
        const std::string path = scratch_ + "\\release" + std::to_string(round) + ".log";
        steplog::Log log = {};
        log.file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(log.file, INVALID_HANDLE_VALUE);
        char shortPath[kShortPathBufferSize] = {};
        ASSERT_EQ(versionfunctions::BindFrom("kit_no_such.dll"), nullptr);
        const bool unbound = PassesReleaseCheckLogged(row.rule, shortPath, &log);
        ASSERT_NE(versionfunctions::BindFrom("version.dll"), nullptr);
        const bool bound = PassesReleaseCheck(row.rule, shortPath);
        CloseHandle(log.file);
        EXPECT_FALSE(unbound);
        EXPECT_TRUE(bound) << "the same release with the version functions";
        EXPECT_EQ(StepLog(path),
                  std::vector<std::string>{"- release: " + std::string(shortPath) +
                                           ", not readable: " + system +
                                           "\\kit_no_such.dll cannot be loaded, error 0x7e; "
                                           "refused"});
    }
}

TEST_F(ProbeTest, MissingFileAndEmptyPathFail)
{
    const std::string missing = scratch_ + "\\QXUI50.dll";
    for (const std::string& path : {missing, std::string()}) {
        SCOPED_TRACE("path '" + path + "'");
        EXPECT_EQ(CheckUiLibraryVersion(path.c_str(), kLauncherRule), 0);
        EXPECT_EQ(CheckUiLibraryVersion(path.c_str(), kSwitchRule), 0);
    }
}

TEST_F(ProbeTest, ReadRegistryValueStoresTheBytesAsDeliveredAndReportsTheSize)
{
    const char data[] = {'a', 'b', '\0', 'c'};
    SetProductValue(View::Own, "ProductCode", REG_BINARY, data, sizeof data);
    BYTE buffer[8];
    memset(buffer, 0x55, sizeof buffer);
    DWORD size = sizeof buffer;
    ASSERT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, "ProductCode", buffer, &size), 1);
    EXPECT_EQ(size, sizeof data);
    EXPECT_EQ(memcmp(buffer, data, sizeof data), 0);
    EXPECT_EQ(buffer[sizeof data], 0x55) << "a terminator was added";

    size = sizeof data - 1;
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, "ProductCode", buffer, &size), 0)
        << "a value longer than the capacity must fail";
}

size_t BusyHeapBlocks()
{
    HANDLE heap = GetProcessHeap();
    size_t busy = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            ++busy;
    const DWORD error = GetLastError();
    HeapUnlock(heap);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_ITEMS)) << "the heap walk failed";
    return busy;
}

DWORD HandleCount()
{
    DWORD count = 0;
    EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count));
    return count;
}

TEST_F(ProbeTest, NothingStaysOpenOrAllocatedOnAnyPath)
{
    const std::string folder = MakeProduct("product", "v6_2_0_0");
    SetProductText(View::Own, "Location", folder);
    std::vector<std::string> paths;
    for (const char* fixture : {"v6_2_0_0", "v8_0_0_0", "noversion", "nofixedinfo"})
        paths.push_back(ShortPathOf(FixturePath(fixture)));
    paths.push_back(scratch_ + "\\missing.dll");

    auto runAll = [&] {
        char shortPath[kShortPathBufferSize];
        LocateUiLibrary(shortPath);
        BYTE buffer[4];
        DWORD size = sizeof buffer;
        ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, "Location", buffer, &size);
        ReadRegistryValue(HKEY_LOCAL_MACHINE, kProductKey, "Missing", buffer, &size);
        ReadRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orbenda\\Missing", "Location", buffer,
                          &size);
        for (const std::string& path : paths) {
            CheckUiLibraryVersion(path.c_str(), kLauncherRule);
            CheckUiLibraryVersion(path.c_str(), kSwitchRule);
        }
    };
    runAll(); // lets the system load and cache what it keeps for good
    const size_t blocks = BusyHeapBlocks();
    const DWORD handles = HandleCount();
    for (int i = 0; i < 200; ++i)
        runAll();
    EXPECT_LE(BusyHeapBlocks(), blocks + 20) << "version blocks are leaking";
    EXPECT_LE(HandleCount(), handles + 5) << "registry keys are leaking";
}

} // namespace
