/*
 * Turns run records into tab-separated name=value lines and back. Format writes one line, and Read
 * loads the whole log, splits it at line ends and has Field pick out each value by name. The names
 * and number bases that Format writes must therefore match those that Read asks for.
 */
#include "proberecords.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace proberecords {

namespace {

// The value of `name` in a record line; the command line is last, since it may hold tabs.
std::string Field(const std::string& line, const std::string& name)
{
    // A name counts only at the line's start or after a tab. In "start=5\tend=9\t...", "end" is
    // found at the tab, index 7, so its value begins at 12.
    const size_t from = line.rfind(name + "=", 0) == 0 ? 0 : line.find("\t" + name + "=");
    if (from == std::string::npos)
        return std::string();
    const size_t begin = line.find('=', from) + 1;
    const size_t stop = name == "cmd" ? std::string::npos : line.find('\t', begin);
    return line.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
}

std::string ReadAll(const std::string& path)
{
    // A file that cannot be opened gives an empty string, hence no records.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

std::string Format(const Record& r)
{
    // The title and the folder are written apart from the numbers: in a kit folder near the
    // path limit the two alone fill some 520 characters.
    char head[256];
    std::snprintf(head, sizeof head,
                  "start=%llu\tend=%llu\tflags=%lx\tshow=%u\tprio=%lx\tevent=%d\t", r.start, r.end,
                  r.flags, r.show, r.priority, r.eventSet);
    return std::string(head) + "title=" + r.title + "\tcwd=" + r.cwd + "\timage=" + r.image +
           "\tcmd=" + r.commandLine + "\n";
}

std::vector<Record> Read(const std::string& path)
{
    std::vector<Record> records;
    const std::string text = ReadAll(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        const std::string line = text.substr(start, stop - start);
        start = stop + 1;
        if (line.empty())
            continue;
        Record r;
        // A missing field comes back empty and is read as 0.
        r.start = std::strtoull(Field(line, "start").c_str(), nullptr, 10);
        r.end = std::strtoull(Field(line, "end").c_str(), nullptr, 10);
        // Flags are hexadecimal without a prefix: "101" means 257.
        r.flags = std::strtoul(Field(line, "flags").c_str(), nullptr, 16);
        r.show = static_cast<unsigned>(std::strtoul(Field(line, "show").c_str(), nullptr, 10));
        r.priority = std::strtoul(Field(line, "prio").c_str(), nullptr, 16);
        r.eventSet = std::atoi(Field(line, "event").c_str());
        r.title = Field(line, "title");
        r.cwd = Field(line, "cwd");
        r.image = Field(line, "image");
        r.commandLine = Field(line, "cmd");
        const size_t at = r.commandLine.find("label=");
        // In "launchprobe.exe label=ran" the match is at 16 and the word starts at 22. With no
        // blank after it, the oversized count makes substr stop at the end.
        if (at != std::string::npos)
            r.label =
                r.commandLine.substr(at + 6, r.commandLine.find_first_of(" \t", at + 6) - (at + 6));
        records.push_back(r);
    }
    return records;
}

std::string Labels(const std::vector<Record>& records)
{
    std::string labels;
    // A record without a label still adds its blank once the text is non-empty.
    for (const Record& r : records)
        labels += (labels.empty() ? "" : " ") + r.label;
    return labels;
}

} // namespace proberecords
