// Watches the message boxes of one process, as a user in front of the screen would: each box
// is read (caption, text, whether it is topmost) and then dismissed with OK.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boxwatch {

struct Box {
    std::string caption;
    std::string text;
    bool topmost = false;
    // QueryPerformanceCounter when the box was first seen, and right before OK was pressed:
    // the clock that the test command records its start and end with.
    unsigned long long seenAt = 0;
    unsigned long long dismissedAt = 0;
};

// Called for each box before it is dismissed, with its number (from 0); the box stays open
// until the call returns. Boxes() holds the dismissal time of each box.
using OnBox = std::function<void(size_t index, const Box& box)>;

class Watcher {
public:
    // Starts watching the boxes of process `pid` on a thread of its own.
    Watcher(DWORD pid, OnBox onBox = nullptr);
    // Stops watching; boxes that appear after that are left alone.
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    void Stop();
    std::vector<Box> Boxes();

private:
    void Run();

    DWORD pid_;
    OnBox onBox_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::thread thread_;
};

// One box as a line: "[caption] text".
std::string Describe(const Box& box);

} // namespace boxwatch
