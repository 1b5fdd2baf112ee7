// The prediction and the result: the exit code that the launcher would answer under
// "/EXITCODE", the warnings gathered on the way, and kitcheck's own exit code that sums the
// report up for a deployment tool. The prediction borrows the launcher's own table of exit
// codes (launchlist's exitcode); kitcheck's result is its own.
#include "prediction.h"

#include "report.h"

#include <windows.h>

void ReportPrediction(bool asked, bool refuses, launchlist::RunOutcome* run)
{
    if (!asked) {
        report::PutField(nullptr, "launcherExitCode", nullptr);
        return;
    }
    run->refused = refuses;
    const DWORD code = launchlist::ExitCodeFor(*run);
    char text[launchlist::kReasonBufferSize] = {};
    launchlist::DescribeExitCode(*run, text);
    // Before the list nothing runs; from then on each command's own exit code counts too.
    const char* assumes = code == launchlist::kExitRefused || code == launchlist::kExitOwnFolder ||
                                  code == launchlist::kExitSealBroken
                              ? "nothing: no command of the list runs"
                              : "every command that runs ends with 0";
    report::BeginSection("Launcher exit code", "launcherExitCode");
    report::PutNumber("code", static_cast<long>(code));
    report::PutField("Predicted", "text", text);
    report::PutField("Assumes", "assumes", assumes);
    report::EndSection();
}

int ReportResult(bool accepted, const ListOutcome& list)
{
    report::PutWarnings();
    int code = kExitReady;
    const char* why = "the launcher accepts this release and runs the whole list";
    if (!accepted) {
        code = kExitRefusedRelease;
        why = "the launcher refuses this release";
    } else if (!list.readable) {
        code = kExitAttention;
        why = "no launch list";
    } else if (list.endedBeforeFirst) {
        code = kExitAttention;
        why = "the list ends before its first entry";
    } else if (list.refused > 0) {
        code = kExitAttention;
        why = "an entry would be refused";
    } else if (report::WarningCount() > 0) {
        code = kExitAttention;
        why = "warnings";
    }
    report::EndReport(code, why);
    return code;
}
