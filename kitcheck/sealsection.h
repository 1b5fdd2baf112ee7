// The report's seal section, for "/VERIFY=HEX" among the launcher options, and "kitcheck /SEAL
// FOLDER", which writes a kit folder's SHA256SUMS anew.
#pragma once

#include "findings.h"

// The seal of the kit folder that the launch-list section entered (the current directory),
// judged by the launcher's own check, with the log of `tail` as the one file passed over; a
// seal that does not hold is noted in `outcome` and warned of. The section is null without
// "/VERIFY=".
void ReportSeal(const char* tail, ListOutcome* outcome);

// Seals `request`'s folder: writes its SHA256SUMS anew and prints the pin and the install
// command line; answers kitcheck's exit code (kExitReady, or kExitAttention for a folder it
// cannot seal, with nothing written).
int SealFolder(const Request& request);
