#include "snapshot.h"

#include "testsupport.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// The lines of a registry file as the registry itself saves a key (text, ASCII: anything else
// is escaped), continuation lines joined, each key named from `root` and each value prefixed
// with its key. The save's bookkeeping is left out: the modification times, which the system
// changes on its own, and the header.
void ParseSavedKey(const std::string& text, const std::string& root, const std::string& view,
                   std::set<std::string>& out)
{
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
        if (!line.empty())
            piece.erase(0, piece.find_first_not_of(' '));
        line += piece;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            continue;
        }
        if (line.size() > 1 && line.front() == '[') {
            // "[Software\\Name] 1797662288": the path with its separators doubled, then the
            // time of the last change in seconds.
            const size_t close = line.rfind(']');
            std::string path;
            for (size_t i = 1; i < close; ++i) {
                path += line[i];
                if (line[i] == '\\' && i + 1 < close && line[i + 1] == '\\')
                    ++i;
            }
            key = "[" + root + "\\" + path + "]";
            out.insert(view + " " + key);
        } else if (!line.empty() && line[0] != ';' && !key.empty() &&
                   line.compare(0, 6, "#time=") != 0) {
            out.insert(view + " " + key + " " + line);
        }
        line.clear();
    }
}

// Enables the backup privilege in the process's token, which saving a key needs.
void EnableBackupPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        throw std::runtime_error("cannot open the process token");
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool enabled =
        LookupPrivilegeValueA(nullptr, "SeBackupPrivilege", &privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
        GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    if (!enabled)
        throw std::runtime_error("cannot enable the backup privilege");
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

const std::vector<std::string> kWineDeviceRecords = {
    "64 [HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\",
    "64 [HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\",
    "64 [HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\",
    "64 [HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\",
};

std::set<std::string> SnapshotRegistry()
{
    // Wine's registry saves a whole root key in milliseconds, in its own text format; walking
    // it key by key (or reg.exe, which does that) takes over ten seconds for HKLM's tens of
    // thousands of keys. The save holds every key and value that the registry keeps, both
    // views (the 64-bit view holds the 32-bit view's own keys below its Wow6432Node keys);
    // volatile keys, which no restart keeps, are never saved.
    EnableBackupPrivilege();
    std::set<std::string> out;
    const std::string scratch = MakeScratchDir("registry");
    const struct {
        HKEY key;
        const char* name;
    } roots[] = {{HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                 {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"}};
    for (const auto& root : roots) {
        const std::string file = scratch + "\\" + root.name + ".reg";
        const LONG saved = RegSaveKeyExA(root.key, file.c_str(), nullptr, REG_LATEST_FORMAT);
        if (saved != ERROR_SUCCESS)
            throw std::runtime_error(std::string("cannot save the registry key ") + root.name +
                                     ", error " + std::to_string(saved));
        const std::string text = ReadFileText(file);
        if (text.compare(0, 23, "WINE REGISTRY Version 2") != 0)
            throw std::runtime_error(std::string("the save of ") + root.name +
                                     " is not in the registry's text format");
        ParseSavedKey(text, root.name, "64", out);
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
