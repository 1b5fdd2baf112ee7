// The checker's report: plain lines on the standard output, and the warnings gathered while
// the kit is judged, printed together at the end.
#pragma once

namespace report {

// Writes `text` as it stands (never as a format).
void Put(const char* text);
void PutLine(const char* text);

// "  label      value", the values of one section in one column.
void PutField(const char* label, const char* value);

// "  key      verdict   text", one line of the launch list.
void PutEntry(const char* key, const char* verdict, const char* text);

// Keeps one warning, made of the pieces given, for PutWarnings.
void AddWarning(const char* first, const char* second = "", const char* third = "",
                const char* fourth = "", const char* fifth = "", const char* sixth = "");
int WarningCount();
void PutWarnings();

} // namespace report
