// The report's launch-list section: the kit folder and each entry as the launcher would read it.
#pragma once

#include "findings.h"

// Writes the launch-list section for the kit that `request` names, with the launcher options
// `options` and their log; what the walk came to into `outcome`.
void ReportList(const Request& request, const LauncherOptions& options, ListOutcome* outcome);
