// kitcheck: tells an administrator, before anything runs, what the hotfix kit in a folder would
// do on this machine. It judges the installed product with the programs' own release check and
// walks the launch list with the launcher's own reading, one entry at a time, and reports what
// each entry would come to; with the launcher's "/EXITCODE" it predicts the launcher's answer
// by the launcher's own table. It runs, loads and writes nothing; its exit code sums the report
// up for a deployment tool, and "/JSON" gives the same report as one JSON object for a script.
//   kitcheck [/JSON] [KIT-FOLDER] [-- LAUNCHER-OPTIONS]
// main follows the report: the request, the product, the launch list with the launcher's
// options and their log, the launcher's exit code, the warnings and the result.
#include "launcheroptions.h"
#include "listsection.h"
#include "prediction.h"
#include "productsection.h"
#include "report.h"
#include "request.h"
#include "sealsection.h"

#include "cmdline.h"

#include <windows.h>

int main()
{
    const char* commandLine = GetCommandLineA();
    const char* tail = cmdline::CommandLineTail(commandLine);
    Request request;
    ParseRequest(commandLine, tail, &request);
    if (request.json)
        report::UseJson();
    if (request.usage) {
        PutUsage();
        return kExitReady;
    }
    if (request.wrong) {
        PutWrongRequest();
        return kExitAttention;
    }
    if (request.sealFolder)
        return SealFolder(request);

    report::BeginReport("kitcheck: what the Quarvex hotfix kit would do on this machine "
                        "(nothing is run, loaded or written)");
    const bool accepted = ReportProduct();
    const LauncherOptions options = ReadLauncherOptions(request.launcherTail);
    ListOutcome list = {0, 0, 0, 0, launchlist::FreshOutcome(), true};
    ReportList(request, options, &list);
    ReportSeal(request.launcherTail, &list);
    ReportPrediction(options.exitCode, !accepted && list.launcherStarts, &list.run);
    return ReportResult(accepted, list);
}
