// The checker's report as one JSON object, for scripts of deployment tools. Every text of the
// ANSI code page is written as pure ASCII: each character that is not ASCII as \uXXXX of its
// UTF-16 form, so that the output reads the same in any console code page.
#pragma once

#include <cstddef>

namespace json {

// Where the JSON text goes, piece by piece.
using Sink = void (*)(const char* text, size_t length);
void SetSink(Sink sink);

// Members of an object are given with their key, values of an array with nullptr. Objects
// and arrays nest up to kMaxDepth levels; deeper ones are not written.
constexpr int kMaxDepth = 8;
void BeginObject(const char* key);
void EndObject();
void BeginArray(const char* key);
void EndArray();
// A text of the ANSI code page; nullptr is null.
void String(const char* key, const char* value);
void Number(const char* key, long value);
void Bool(const char* key, bool value);
void Null(const char* key);
// Ends the document with a line end; the next value begins a new one.
void Finish();

// `text`, of the ANSI code page, as a quoted JSON string. Converted one character at a time
// with MultiByteToWideChar(CP_ACP); a lead byte that ends the text is U+FFFD.
void Quote(const char* text);

// `length` UTF-16 units as a quoted JSON string: each unit that is not printable ASCII as
// \uXXXX (a surrogate pair as two), quotes and backslashes escaped.
void QuoteWide(const wchar_t* text, size_t length);

// A member (or, for nullptr, an element) whose value is `length` UTF-16 units, by QuoteWide:
// for names that the ANSI code page cannot write.
void StringWide(const char* key, const wchar_t* text, size_t length);

} // namespace json
