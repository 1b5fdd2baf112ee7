#include "boxwatch.h"

#include <algorithm>

namespace boxwatch {

namespace {

struct Search {
    DWORD pid;
    std::vector<HWND>* found;
};

BOOL CALLBACK CollectBoxes(HWND window, LPARAM param)
{
    const Search* search = reinterpret_cast<const Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window))
        return TRUE;
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32770")
        search->found->push_back(window);
    return TRUE;
}

// The static control that holds a message box's text.
constexpr int kBoxTextId = 0xFFFF;

unsigned long long Now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<unsigned long long>(counter.QuadPart);
}

} // namespace

Watcher::Watcher(DWORD pid, OnBox onBox) : pid_(pid), onBox_(std::move(onBox))
{
    thread_ = std::thread([this] { Run(); });
}

Watcher::~Watcher()
{
    Stop();
}

void Watcher::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<Box> Watcher::Boxes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

void Watcher::Run()
{
    std::vector<HWND> dismissed;
    while (!stop_) {
        // A box that is gone may lend its handle to a later one, so it is forgotten; but only
        // before the windows are listed: forgotten after, a box that went in between would be
        // listed and taken for a new one, and read as a box without caption and text.
        dismissed.erase(
            std::remove_if(dismissed.begin(), dismissed.end(), [](HWND w) { return !IsWindow(w); }),
            dismissed.end());
        std::vector<HWND> found;
        Search search = {pid_, &found};
        EnumWindows(CollectBoxes, reinterpret_cast<LPARAM>(&search));
        for (HWND window : found) {
            if (std::find(dismissed.begin(), dismissed.end(), window) != dismissed.end())
                continue;
            Box box;
            box.seenAt = Now();
            char text[2048] = {};
            GetWindowTextA(window, text, sizeof text);
            box.caption = text;
            text[0] = '\0';
            GetDlgItemTextA(window, kBoxTextId, text, sizeof text);
            box.text = text;
            // Read before OK is pressed: afterwards it reads 0.
            box.topmost = (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            size_t index = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = boxes_.size();
                boxes_.push_back(box);
            }
            if (onBox_)
                onBox_(index, box);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                boxes_[index].dismissedAt = Now();
            }
            PostMessageA(window, WM_COMMAND, IDOK, 0);
            dismissed.push_back(window);
        }
        Sleep(10);
    }
}

std::string Describe(const Box& box)
{
    return "[" + box.caption + "] " + box.text;
}

} // namespace boxwatch
