// The request: which kit the administrator asks about, with which launcher options, and in which
// form; or the usage. The arguments are kitcheck's own and borrow no program's rule: what
// follows "--" is kept untouched, for the launcher's own option rule to read.
#include "request.h"

#include "report.h"
#include "steplog.h"

#include "ansitext.h"

#include <windows.h>

#include <cstring>

namespace {

// kitcheck's own option, recognised only before the kit folder.
constexpr const char kJsonOption[] = "/JSON";
// kitcheck's one mode that writes: the first argument, before the kit folder, which it needs.
constexpr const char kSealOption[] = "/SEAL";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char* SkipBlanks(const char* p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

// "--" standing alone: what follows is the launcher's tail.
bool IsSeparator(const char* p)
{
    return p[0] == '-' && p[1] == '-' && (p[2] == '\0' || IsBlank(p[2]));
}

} // namespace

void ParseRequest(const char* commandLine, const char* tail, Request* request)
{
    request->folder[0] = '\0';
    request->folderExact = true;
    request->launcherTail = "";
    request->usage = 0;
    request->wrong = 0;

    request->json = false;
    request->sealFolder = false;

    const char* p = SkipBlanks(tail);
    const size_t jsonLength = sizeof kJsonOption - 1;
    if (std::strncmp(p, kJsonOption, jsonLength) == 0 &&
        (p[jsonLength] == '\0' || IsBlank(p[jsonLength]))) {
        request->json = true;
        p = SkipBlanks(p + jsonLength);
    }
    const size_t sealLength = sizeof kSealOption - 1;
    if (!request->json && std::strncmp(p, kSealOption, sealLength) == 0 &&
        (p[sealLength] == '\0' || IsBlank(p[sealLength]))) {
        request->sealFolder = true;
        p = SkipBlanks(p + sealLength);
        if (*p == '\0' || IsSeparator(p)) {
            request->wrong = 1;
            return;
        }
    }
    if (std::strcmp(p, "/?") == 0 || std::strcmp(p, "-?") == 0 || std::strcmp(p, "/help") == 0) {
        request->usage = 1;
        return;
    }
    if (*p != '\0' && !IsSeparator(p)) {
        const bool quoted = *p == '"';
        const char* begin = quoted ? p + 1 : p;
        const char* end = begin;
        while (*end != '\0' && (quoted ? *end != '"' : !IsBlank(*end)))
            end = ansitext::NextChar(end);
        const size_t length = static_cast<size_t>(end - begin);
        if (length == 0 || length >= kPathBufferSize) {
            request->wrong = 1;
            return;
        }
        std::memcpy(request->folder, begin, length);
        request->folder[length] = '\0';
        // The command line up to the folder's end converts back to what the system holds.
        request->folderExact =
            ansitext::SpanConvertsBack(commandLine, commandLine, end, GetCommandLineW());
        p = SkipBlanks(quoted && *end == '"' ? end + 1 : end);
    }
    if (IsSeparator(p))
        request->launcherTail = SkipBlanks(p + 2);
    else if (*p != '\0')
        request->wrong = 1;
}

void PutUsage()
{
    char line[kLineBufferSize] = {};
    report::PutLine("kitcheck [KIT-FOLDER] [-- LAUNCHER-OPTIONS]");
    wsprintfA(line, "kitcheck %s [KIT-FOLDER] [-- LAUNCHER-OPTIONS]", kJsonOption);
    report::PutLine(line);
    report::PutLine(
        "  Reports what Ferrwind.exe in KIT-FOLDER (the folder of kitcheck.exe when none");
    report::PutLine(
        "  is given), started with LAUNCHER-OPTIONS, would do on this machine. Nothing is");
    wsprintfA(line, "  run, loaded or written. Among LAUNCHER-OPTIONS, %s adds the exit code",
              steplog::kExitCodeOption);
    report::PutLine(line);
    wsprintfA(line, "  the launcher would answer, %sPATH the file it would write.",
              steplog::kLogOption);
    report::PutLine(line);
    wsprintfA(line, "  %s: the report as one JSON object (ASCII only).", kJsonOption);
    report::PutLine(line);
    report::PutLine("  Exit code: 0 ready; 1 the launcher refuses this release; 2 no launch list,");
    report::PutLine("  no first entry, an entry refused or a warning.");
    wsprintfA(line, "kitcheck %s KIT-FOLDER [-- LAUNCHER-OPTIONS]", kSealOption);
    report::PutLine(line);
    report::PutLine("  Writes KIT-FOLDER\\SHA256SUMS anew, the hash of every file under it, and");
    report::PutLine("  prints its pin and the install command line with /VERIFY= (the");
    report::PutLine("  LAUNCHER-OPTIONS, or a deployment's). Exit code: 0 sealed; 2 not sealed");
    report::PutLine("  (a file that cannot be read or named; nothing is written).");
}

void PutWrongRequest()
{
    if (!report::WritesJson()) {
        PutUsage();
        return;
    }
    char error[kLineBufferSize] = {};
    wsprintfA(error,
              "a wrong command line; usage: kitcheck [%s] [KIT-FOLDER] [-- LAUNCHER-OPTIONS]",
              kJsonOption);
    report::BeginReport(nullptr);
    report::PutField(nullptr, "error", error);
    report::EndReport(kExitAttention, "a wrong command line");
}
