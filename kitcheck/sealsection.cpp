// The seal, as the launcher would judge it: the same check (seal::Check) over the same folder,
// passing over the same log file, so that the report names the file that the launcher's log
// would name. "/SEAL" is the one place where kitcheck writes: the new SHA256SUMS goes to a
// temporary file in the kit folder first and is then moved over the old one, so that the
// folder never holds half a seal.
#include "sealsection.h"

#include "report.h"
#include "seal.h"

#include "ansitext.h"
#include "steplog.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

// Large: kept in static storage, as the launcher keeps its own.
seal::Seal g_seal;

// The kit folder in UTF-16 as the system names it: at most the launcher's own path.
constexpr DWORD kWideFolderBufferSize = ownfolder::kOwnPathBufferSize;
// A file of the kit folder for the move: the folder and a temporary file name.
constexpr DWORD kWideFileBufferSize = kWideFolderBufferSize + 32;
// The install command line: the launcher's name, the options and the pin.
constexpr int kCommandLineBufferSize = 1024;

// The launcher's own options that the report writes into the install command line when none
// are given: a deployment's.
constexpr const char kDeploymentOptions[] =
    "/SILENT /EXITCODE /EXITONFAIL /LOG=C:\\Windows\\Logs\\QX602-HF3.log";

// The identity of the log file that "/LOG=" in `tail` names in the kit folder `folder` (with
// its last separator), when the launcher would open it: the one file that the check passes
// over. Unknown for none, or for a log that the launcher could not open.
seal::FileId LogId(const char* tail, const char* folder, bool logFailed)
{
    seal::FileId none = {};
    char path[steplog::kLogPathBufferSize] = {};
    if (logFailed || steplog::FindLogPathIn(tail, folder, path) != steplog::kLogPath)
        return none;
    wchar_t wide[steplog::kLogPathBufferSize] = {};
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, steplog::kLogPathBufferSize) <= 0)
        return none;
    return seal::IdOfPath(wide);
}

const char* SealFileNote(const seal::Seal& judged)
{
    switch (judged.fault) {
    case seal::kSealFileMissing:
        return "missing";
    case seal::kSealFileUnreadable:
        return "cannot be read";
    case seal::kSealFileTooLarge:
        return "too long for a seal";
    case seal::kPinMismatch:
        return "has another hash than the pin";
    default:
        return judged.sealHashKnown ? "has the pinned hash" : "not read";
    }
}

void PutFiles(const seal::Seal& judged)
{
    report::BeginSealFiles();
    for (int i = 0; i < judged.count; ++i) {
        const seal::File& file = judged.files[i];
        char listed[seal::kHexBufferSize] = {};
        char found[seal::kHexBufferSize] = {};
        seal::FormatHash(file.listedHash, listed);
        seal::FormatHash(file.foundHash, found);
        report::PutSealFile(file.name, seal::VerdictName(file.verdict),
                            file.listed ? listed : nullptr, file.hashed ? found : nullptr);
    }
    report::EndSealFiles();
}

} // namespace

void ReportSeal(const char* tail, ListOutcome* outcome)
{
    const seal::Pin pin = seal::FindPin(tail);
    if (pin.read == seal::kNoPin) {
        report::PutField(nullptr, "seal", nullptr);
        return;
    }
    report::BeginSection("Seal", "seal");
    char hex[seal::kHexBufferSize] = {};
    seal::FormatHash(pin.hash, hex);
    const bool pinGiven = pin.read == seal::kPinGiven;
    report::PutField("Pin", "pin", pinGiven ? hex : nullptr,
                     pin.read == seal::kPinRepeated ? "given more than once"
                     : pinGiven                     ? hex
                                                    : "not 64 hex digits");
    // The launcher judges the seal only once it is in its own folder.
    if (outcome->run.ownFolderUnusable) {
        report::PutField("Seal file", "sealFile", nullptr, "none: the kit folder cannot be used");
        report::PutField(nullptr, "sealFileHash", nullptr);
        report::PutField(nullptr, "pinMatches", nullptr);
        report::BeginSealFiles();
        report::EndSealFiles();
        report::PutField("Verdict", "holds", nullptr,
                         "not judged: the launcher would stop before it");
        report::PutField(nullptr, "fault", nullptr);
        report::EndSection();
        return;
    }
    char folder[kPathBufferSize] = {};
    const DWORD length = GetCurrentDirectoryA(kPathBufferSize, folder);
    wchar_t wideFolder[kWideFolderBufferSize] = {};
    const DWORD wideLength = GetCurrentDirectoryW(kWideFolderBufferSize, wideFolder);
    if (length == 0 || length >= kPathBufferSize || wideLength == 0 ||
        wideLength >= kWideFolderBufferSize)
        wideFolder[0] = L'\0';
    char own[kPathBufferSize + 1] = {};
    wsprintfA(own, "%s%s", folder, ansitext::SeparatorAfter(folder));

    seal::Check(wideFolder, pin, LogId(tail, own, outcome->run.logFailed), &g_seal);
    char sealFile[kLongPathBufferSize] = {};
    wsprintfA(sealFile, "%s%s", own, seal::kSealFileName);
    report::PutField("Seal file", "sealFile", sealFile);
    report::PutField("", nullptr, SealFileNote(g_seal));
    char found[seal::kHexBufferSize] = {};
    seal::FormatHash(g_seal.sealHash, found);
    report::PutField(nullptr, "sealFileHash", g_seal.sealHashKnown ? found : nullptr);
    if (pinGiven && g_seal.sealHashKnown)
        report::PutFlag("pinMatches", std::memcmp(g_seal.sealHash, pin.hash, seal::kHashSize) == 0);
    else
        report::PutField(nullptr, "pinMatches", nullptr);
    PutFiles(g_seal);

    const bool holds = g_seal.fault == seal::kSealHolds;
    char why[seal::kFaultBufferSize] = {};
    seal::DescribeFault(g_seal, pin, why);
    char verdict[seal::kFaultBufferSize + 32] = {};
    if (holds)
        wsprintfA(verdict, "holds: %d files match", g_seal.count);
    else
        wsprintfA(verdict, "does not hold: %s", why);
    report::PutField("Verdict", nullptr, verdict);
    report::PutFlag("holds", holds);
    report::PutField(nullptr, "fault", holds ? nullptr : why);
    report::EndSection();
    seal::Release(&g_seal);
    if (!holds) {
        outcome->run.sealBroken = true;
        report::AddWarning("the kit does not hold its seal: ", why,
                           "; the launcher would run nothing");
    }
}

namespace {

// The text of SHA256SUMS for the collected files, as sha256sum writes it; its length.
DWORD SealText(const seal::Seal& collected, char* text)
{
    DWORD length = 0;
    for (int i = 0; i < collected.count; ++i) {
        const seal::File& file = collected.files[i];
        char hex[seal::kHexBufferSize] = {};
        seal::FormatHash(file.foundHash, hex);
        const size_t nameLength = std::strlen(file.name);
        std::memcpy(text + length, hex, seal::kHexDigits);
        length += seal::kHexDigits;
        text[length++] = ' ';
        text[length++] = ' ';
        std::memcpy(text + length, file.name, nameLength);
        length += static_cast<DWORD>(nameLength);
        text[length++] = '\n';
    }
    return length;
}

// Writes `text` to a new temporary file in `folder` and moves it over SHA256SUMS there; false
// with nothing left behind when any step fails.
bool WriteAtomically(const wchar_t* folder, const char* text, DWORD length)
{
    wchar_t temporary[kWideFileBufferSize] = {};
    if (GetTempFileNameW(folder, L"sum", 0, temporary) == 0)
        return false;
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = false;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD count = 0;
        written = WriteFile(file, text, length, &count, nullptr) && count == length &&
                  FlushFileBuffers(file);
        CloseHandle(file);
    }
    wchar_t target[kWideFileBufferSize] = {};
    const size_t folderLength = std::wcslen(folder);
    const bool separated = folderLength > 0 && folder[folderLength - 1] == L'\\';
    wsprintfW(target, L"%s%s%S", folder, separated ? L"" : L"\\", seal::kSealFileName);
    if (written &&
        MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary);
    return false;
}

void PutRefusal(const char* folder, const char* why)
{
    char line[kLineBufferSize] = {};
    wsprintfA(line, "kitcheck: %s is not sealed: %s; nothing is written", folder, why);
    report::PutLine(line);
}

} // namespace

int SealFolder(const Request& request)
{
    if (seal::FindPin(request.launcherTail).read != seal::kNoPin) {
        PutRefusal(request.folder, "the launcher options hold a pin already");
        return kExitAttention;
    }
    if (!request.folderExact) {
        PutRefusal(request.folder, "the command line holds a character that the ANSI code page "
                                   "writes only approximately, so the folder it names is not "
                                   "known");
        return kExitAttention;
    }
    wchar_t given[kWideFolderBufferSize] = {};
    wchar_t folder[kWideFolderBufferSize] = {};
    const DWORD length =
        MultiByteToWideChar(CP_ACP, 0, request.folder, -1, given, kWideFolderBufferSize) > 0
            ? GetFullPathNameW(given, kWideFolderBufferSize, folder, nullptr)
            : 0;
    if (length == 0 || length >= kWideFolderBufferSize) {
        PutRefusal(request.folder, "its full path cannot be formed");
        return kExitAttention;
    }
    while (std::wcslen(folder) > 3 && folder[std::wcslen(folder) - 1] == L'\\')
        folder[std::wcslen(folder) - 1] = L'\0';
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        PutRefusal(request.folder, "no such folder");
        return kExitAttention;
    }

    seal::Collect(folder, &g_seal);
    if (g_seal.fault != seal::kSealHolds) {
        char why[seal::kFaultBufferSize] = {};
        if (g_seal.fault == seal::kFileFails && g_seal.first >= 0) {
            char shown[seal::kNameBufferSize] = {};
            seal::ShowName(g_seal.files[g_seal.first].name, shown);
            wsprintfA(why, "%s: %s", shown, seal::VerdictName(g_seal.files[g_seal.first].verdict));
        } else {
            const seal::Pin none = {};
            seal::DescribeFault(g_seal, none, why);
        }
        seal::Release(&g_seal);
        PutRefusal(request.folder, why);
        return kExitAttention;
    }
    static char text[seal::kSealFileCapacity];
    const DWORD textLength = SealText(g_seal, text);
    unsigned char pin[seal::kHashSize] = {};
    const bool hashed = seal::HashBytes(text, textLength, pin);
    // The files stay held until the seal is in place, so that none changes in between.
    const bool written = hashed && WriteAtomically(folder, text, textLength);
    const int count = g_seal.count;
    seal::Release(&g_seal);
    if (!written) {
        PutRefusal(request.folder, "SHA256SUMS cannot be written there");
        return kExitAttention;
    }
    char hex[seal::kHexBufferSize] = {};
    seal::FormatHash(pin, hex);
    char line[kLineBufferSize] = {};
    wsprintfA(line, "kitcheck: %s is sealed: SHA256SUMS lists its %d files", request.folder, count);
    report::PutLine(line);
    wsprintfA(line, "Pin: %s", hex);
    report::PutLine(line);
    report::PutLine("Install command line:");
    char command[kCommandLineBufferSize] = {};
    const char* options =
        request.launcherTail[0] != '\0' ? request.launcherTail : kDeploymentOptions;
    wsprintfA(command, "  %s %s %s%s", kLauncherFileName, options, seal::kVerifyOption, hex);
    report::PutLine(command);
    return kExitReady;
}
