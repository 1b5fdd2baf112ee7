// kitcheck's command line: the kit folder, the launcher options after "--" and "/JSON".
#pragma once

#include "findings.h"

// Reads `tail`, the arguments of `commandLine`, into `request`.
void ParseRequest(const char* commandLine, const char* tail, Request* request);

// The usage text, for "/?".
void PutUsage();

// The answer to a wrong command line: the usage text, or with "/JSON" an object that names
// the error.
void PutWrongRequest();
