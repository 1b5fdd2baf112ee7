// The report's end: the launcher's predicted exit code, the warnings and kitcheck's result.
#pragma once

#include "exitcode.h"
#include "findings.h"

// The exit code that the launcher would answer under "/EXITCODE" (`asked`: the options hold
// it), by the launcher's own table, for a launcher that refuses the release (`refuses`) or
// goes on, and the run `run` as far as it is known; notes the refusal in `run`.
void ReportPrediction(bool asked, bool refuses, launchlist::RunOutcome* run);

// The warnings and the result line; answers kitcheck's exit code.
int ReportResult(bool accepted, const ListOutcome& list);
