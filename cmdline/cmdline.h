// The command-line tail and the options found in it, as both programs of the kit read them.
#pragma once

namespace cmdline {

// The tail of a full command line (as GetCommandLineA gives it): what follows the program
// name and the blanks and control characters after it. A quoted name runs to its closing
// quote; any other name to the first character with a code of 32 or less.
const char* CommandLineTail(const char* commandLine);

// Whether `option` occurs in `tail`, case-sensitive, beginning on a character boundary; a
// match inside a longer word counts.
bool HasOption(const char* tail, const char* option);

// Where `option` first occurs in `tail` by the same rule, or nullptr.
const char* FindOption(const char* tail, const char* option);

} // namespace cmdline
