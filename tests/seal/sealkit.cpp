/*
 * Lists a folder's files with their SHA-256 hashes and stores that list in the folder itself. Seal
 * gets the list from SealText, which takes sorted names from FilesUnder and hashes what ReadBytes
 * returns for each. Names are wide while Walk searches, UTF-8 with forward slashes in the list,
 * and wide again to open the files.
 */
#include "sealkit.h"

#include <windows.h>

#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace sealkit {

std::string Sha256Hex(const std::string& bytes)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    unsigned char hash[32] = {};
    bool made = false;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
        made = BCryptHash(algorithm, nullptr, 0,
                          reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                          static_cast<ULONG>(bytes.size()), hash, sizeof hash) == 0;
        BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    // EXPECT rather than ASSERT, because a fatal assertion cannot stand in a function that returns
    // a value. After a failure to open the provider the result is 64 zeros.
    EXPECT_TRUE(made) << "no SHA-256 from CNG";
    std::string hex;
    char digits[3] = {};
    for (unsigned char byte : hash) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // One call is enough: UTF-16 never needs more units than UTF-8 has bytes. Three bytes become
    // one unit, four become a surrogate pair; the resize below cuts the rest.
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           &wide[0], static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length > 0 ? length : 0));
    return wide;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    std::string narrow(text.size() * 4, '\0');
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0],
                            static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length > 0 ? length : 0));
    return narrow;
}

namespace {

void Walk(const std::wstring& folder, const std::wstring& relative, std::vector<std::string>* out)
{
    WIN32_FIND_DATAW found;
    const std::wstring here = relative.empty() ? folder : folder + L"\\" + relative;
    HANDLE search = FindFirstFileW((here + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // The list cannot hold its own hash, so sealing again skips the old one. A SHA256SUMS in a
        // subfolder is still listed.
        if (relative.empty() && name == L"SHA256SUMS")
            continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            Walk(folder, path, out);
        } else {
            std::string utf8 = ToUtf8(path);
            std::replace(utf8.begin(), utf8.end(), '\\', '/');
            out->push_back(utf8);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

std::vector<std::string> FilesUnder(const std::wstring& folder)
{
    std::vector<std::string> files;
    Walk(folder, L"", &files);
    // Sorted after the separators became "/", which matters: "a/b" comes before "aB" (0x2F <
    // 0x42), but with a backslash (0x5C) it would come after.
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadBytes(const std::wstring& path)
{
    // Sharing for writing lets the open succeed while another handle has the file open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed assertion leaves only this function; Seal still goes on to return its hash.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write " << ToUtf8(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

std::string SealText(const std::wstring& folder)
{
    std::string text;
    for (const std::string& name : FilesUnder(folder)) {
        std::wstring path = FromUtf8(name);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        text += Sha256Hex(ReadBytes(folder + L"\\" + path)) + "  " + name + "\n";
    }
    return text;
}

std::string Seal(const std::wstring& folder)
{
    const std::string text = SealText(folder);
    WriteBytes(folder + L"\\SHA256SUMS", text);
    // WriteBytes stores the text unchanged, with no line-end translation, so hashing the string
    // gives the file's hash.
    return Sha256Hex(text);
}

} // namespace sealkit
