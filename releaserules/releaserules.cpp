// One release check for every program, so that a checker's verdict cannot drift from the
// programs' own.
#include "releaserules.h"

#include "versionfunctions.h"

bool PassesReleaseCheck(VersionRule rule, char* shortPath)
{
    if (LocateUiLibrary(shortPath) == 0)
        return false;
    // Any nonzero answer counts as accepted.
    return CheckUiLibraryVersion(shortPath, rule) != 0;
}

// The verdict comes from PassesReleaseCheck alone. The version is read again afterwards for the
// log line only, so a failure there changes the text and not the result.
bool PassesReleaseCheckLogged(VersionRule rule, char* shortPath, steplog::Log* log)
{
    const bool accepted = PassesReleaseCheck(rule, shortPath);
    // A null `log` is allowed, so it is tested before its `file`.
    if (log == nullptr || log->file == INVALID_HANDLE_VALUE)
        return accepted;
    // Bind is asked before ReadFixedVersion, so that a failed binding is logged with its reason
    // and not as "no file version". Each DWORD holds two numbers: dwFileVersionMS 0x00060002
    // prints as 6.2.
    const char* verdict = accepted ? "accepted" : "refused";
    VS_FIXEDFILEINFO info = {};
    if (shortPath[0] == '\0')
        steplog::Step(log, "", "release: no UI library of a registered product; %s", verdict);
    else if (versionfunctions::Bind() == nullptr)
        steplog::Step(log, "", "release: %s, not readable: %s; %s", shortPath,
                      versionfunctions::WhyUnbound(), verdict);
    else if (!ReadFixedVersion(shortPath, &info))
        steplog::Step(log, "", "release: %s, no file version; %s", shortPath, verdict);
    else
        steplog::Step(log, "", "release: %s, file version %u.%u.%u.%u; %s", shortPath,
                      HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                      HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS), verdict);
    return accepted;
}
