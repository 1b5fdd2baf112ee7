// The checker's report, in one of two forms fed by the same calls: plain lines for a reader,
// or one JSON object for a script (json.h). Each finding is handed over once, with the
// label it has in the text and the key it has in the JSON object, so that the two forms
// cannot disagree. The warnings gathered while the kit is judged come together at the end.
#pragma once

namespace report {

// The form of everything that follows; the text unless asked for before the first write.
void UseJson();
bool WritesJson();

// Writes `text` as it stands (never as a format), in either form. For the usage text.
void Put(const char* text);
void PutLine(const char* text);

// Text: the heading line and an empty line. JSON: the opening of the object and its format
// number.
void BeginReport(const char* heading);
// Text: "Result: CODE, WHY". JSON: the checker's exit code and why, and the closing.
void EndReport(int code, const char* why);

// A part of the report. Text: the heading line (none for nullptr) and, at its end, an empty
// line. JSON: an object under `key`.
void BeginSection(const char* heading, const char* key);
void EndSection();
// A group of findings of the JSON object under `key`, which the text shows in other lines.
void BeginGroup(const char* key);
void EndGroup();

// One finding. Text: "  label      shown", the values of a section in one column; `shown` is
// what the text says instead of `value` (nullptr: `value` itself); nothing when there is
// neither, or no `label`. JSON: `key` with `value`, null for nullptr; nothing without `key`.
void PutField(const char* label, const char* key, const char* value, const char* shown = nullptr);
// A yes or no of the JSON object, which the text says in its own words.
void PutFlag(const char* key, bool value);
void PutNumber(const char* key, long value);
// A line of the text that explains it; the JSON's documentation says the same.
void PutNote(const char* text);

// A list of words. Text: "  label      WORD WORD" (`none` for no word). JSON: an array.
void PutWords(const char* label, const char* key, const char* const* words, int count,
              const char* none);

// The launch list's entries. Text: "  key      verdict   text", `command` or else `note`.
// JSON: an array of objects with the key, the verdict, the command line as handed on
// (null when none is) and the note (null when there is none).
void BeginEntries();
void PutEntry(const char* key, const char* verdict, const char* command, const char* note);
void EndEntries();

// Keeps one warning, made of the pieces given, for PutWarnings.
void AddWarning(const char* first, const char* second = "", const char* third = "",
                const char* fourth = "", const char* fifth = "", const char* sixth = "");
int WarningCount();
// Text: the section of warnings. JSON: an array of texts, and how many were left out.
void PutWarnings();

// The seal's files. Text: "  verdict         name: note". JSON: an array "files" of objects
// with the name (UTF-8 `name`, written exactly, as UTF-16 escapes), the verdict, and the hash
// listed and the hash found (64 hex digits each; null for none).
void BeginSealFiles();
void PutSealFile(const char* name, const char* verdict, const char* listed, const char* found);
void EndSealFiles();

} // namespace report
