// The records that the test command launchprobe writes, one line per run, and the one reader
// of them that every test and the demonstration use.
#pragma once

#include <string>
#include <vector>

namespace proberecords {

struct Record {
    unsigned long long start = 0; // QueryPerformanceCounter at its start and at its end
    unsigned long long end = 0;
    unsigned long flags = 0; // its start-up record's dwFlags
    unsigned show = 0;       // and wShowWindow
    unsigned long priority = 0;
    int eventSet = 0; // 1: it held the handle that only inheritance could give it
    std::string title;
    std::string cwd;
    std::string commandLine;
    std::string label; // the word after "label=" in the command line
    std::string image; // the file name of the program that recorded it (launchprobe.exe, ...)
};

// One record as a line of the log, with its line end.
std::string Format(const Record& record);

// The records of the log file `path`, in the order they were written; none when it is missing.
std::vector<Record> Read(const std::string& path);

// The labels of `records`, separated by blanks.
std::string Labels(const std::vector<Record>& records);

} // namespace proberecords
