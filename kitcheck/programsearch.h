// Whether the system would find the program of a command line, searched as CreateProcessA
// searches for the launcher: from the kit folder, which is the launcher's own folder and its
// current directory. The launcher leaves this search to the system, so this is an estimate.
#pragma once

namespace programsearch {

// A full path as the search delivers it.
constexpr unsigned kFoundBufferSize = 1024;
// A program name taken from a command line of the launch list.
constexpr unsigned kNameBufferSize = 1024;

enum Outcome {
    kFound,       // a program file that the system starts
    kNotAProgram, // a file, but none that the system starts (no executable, no batch file)
    kNotFound,
};

// Prepares the search path for the current directory; called once it is the kit folder.
void PrepareSearch();

// The estimate for `commandLine`. `found` receives the file found, `taken` the program name as
// the system splits it off. For a program path that is not quoted and holds a blank,
// `shorterTried` is 1 when the system would try shorter names first, and `longer` receives a
// longer name that names a file as well (the empty text when there is none).
Outcome Estimate(const char* commandLine, char* found, char* taken, int* shorterTried,
                 char* longer);

// For `taken` and `found` as Estimate gave them: whether a program named without a path was
// found in the kit folder while the system folder, the 16-bit system folder or the Windows
// folder, which the system searches after it, holds a program of that name. That program
// into `hidden` (kFoundBufferSize bytes; the empty text when there is none).
bool HidesSystemProgram(const char* taken, const char* found, char* hidden);

} // namespace programsearch
