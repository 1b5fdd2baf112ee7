#include "snapshot.h"

#include "childprocess.h"
#include "testsupport.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// The lines of a .reg file (UTF-16) as UTF-8, continuation lines joined, each value line
// prefixed with its key.
void ParseRegFile(const std::string& bytes, const std::string& view, std::set<std::string>& out)
{
    if (bytes.size() < 2)
        return;
    const size_t count = bytes.size() / 2 - 1; // after the byte order mark
    std::wstring wide(count, L'\0');
    std::memcpy(&wide[0], bytes.data() + 2, count * 2);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size,
                        nullptr, nullptr);

    std::string key, line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string piece = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        if (!line.empty()) {
            piece.erase(0, piece.find_first_not_of(' '));
        }
        line += piece;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            continue;
        }
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            key = line;
            out.insert(view + " " + key);
        } else if (!line.empty() && line[0] != '#' && !key.empty()) {
            out.insert(view + " " + key + " " + line);
        }
        line.clear();
    }
}

void DumpTree(const std::string& root, const std::string& relative, std::set<std::string>& out)
{
    WIN32_FIND_DATAA found;
    const std::string pattern = root + (relative.empty() ? "" : "\\" + relative) + "\\*";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> folders;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        const ULONGLONG size =
            (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        const ULONGLONG written =
            (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) |
            found.ftLastWriteTime.dwLowDateTime;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.insert(path + (folder ? "\\" : " size " + std::to_string(size)) + " written " +
                   std::to_string(written) + " attributes " +
                   std::to_string(found.dwFileAttributes));
        if (folder)
            folders.push_back(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string& folder : folders)
        DumpTree(root, folder, out);
}

} // namespace

std::set<std::string> SnapshotRegistry()
{
    // reg.exe is far faster at this than walking the registry value by value from here. The
    // 64-bit view holds the 32-bit view's own keys below its Wow6432Node keys.
    std::set<std::string> out;
    const std::string scratch = MakeScratchDir("registry");
    for (const char* root : {"HKLM", "HKCU"}) {
        const std::string file = scratch + "\\" + root + ".reg";
        RunOptions options;
        options.timeoutMs = 120000;
        const RunResult run = RunProcess(
            Widen(std::string("reg.exe export ") + root + " \"" + file + "\" /y /reg:64"), options);
        if (!run.finished || run.exitCode != 0)
            throw std::runtime_error(std::string("reg export failed for ") + root);
        ParseRegFile(ReadFileText(file), "64", out);
    }
    RemoveTree(scratch);
    return out;
}

std::set<std::string> SnapshotTree(const std::string& root)
{
    std::set<std::string> out;
    DumpTree(root, "", out);
    return out;
}

std::vector<std::string> SnapshotDifference(const std::set<std::string>& before,
                                            const std::set<std::string>& after,
                                            const std::vector<std::string>& ignoredPrefixes)
{
    auto ignored = [&](const std::string& line) {
        for (const std::string& prefix : ignoredPrefixes)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    };
    std::vector<std::string> difference;
    for (const std::string& line : after)
        if (before.count(line) == 0 && !ignored(line))
            difference.push_back("+ " + line);
    for (const std::string& line : before)
        if (after.count(line) == 0 && !ignored(line))
            difference.push_back("- " + line);
    return difference;
}

} // namespace testsupport
