// Sealing a kit folder the way the tests need it, independently of the product's code: the
// lines of SHA256SUMS are made here with CNG's SHA-256 (the product uses CryptoAPI's), from a
// walk by wide names, sorted by the paths' UTF-8 bytes.
#pragma once

#include <string>
#include <vector>

namespace sealkit {

// SHA-256 of `bytes` as 64 lowercase hex digits.
std::string Sha256Hex(const std::string& bytes);

// Every file under `folder` (UTF-16, no trailing backslash) but its top-level SHA256SUMS, as
// UTF-8 paths with "/" between folders, sorted by their bytes.
std::vector<std::string> FilesUnder(const std::wstring& folder);

// The text of a SHA256SUMS for `folder`, as sha256sum writes it.
std::string SealText(const std::wstring& folder);

// Writes `folder`\SHA256SUMS from SealText and answers its pin (the file's hash).
std::string Seal(const std::wstring& folder);

// A UTF-8 text as UTF-16, and back.
std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);

// Reads or writes a whole file by its wide path.
std::string ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);

} // namespace sealkit
