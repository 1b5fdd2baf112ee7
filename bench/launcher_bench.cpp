// launcher_bench [ROUNDS]: prints what the launcher costs.
//   (a) per command: Ferrwind.exe running a list of 50 trivial commands, against bench_runner
//       starting and waiting for the same 50 commands itself; goal 1.05 or less
//   (b) start-up: Ferrwind.exe with an empty list, against bench_empty; goal 1.2 or less
//   (c) per command with "/LOG=" and "/EXITCODE": (a) with a step log written and the exit
//       code judged, against the same bench_runner; goal 1.05 or less
// Each round times the launcher and its baseline back to back, in alternating order, and the
// figure is the median of the rounds' ratios, so that a slow spell of the machine falls on
// both sides of a ratio. It registers a product of release 6.02 in this prefix's registry
// (the view of its own bitness) and removes the key again at the end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCommands = 50;
constexpr char kProductKey[] = "SOFTWARE\\Orbenda\\Quarvex";

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "launcher_bench: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

std::string ExeDir()
{
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of('\\'));
}

void Write(const std::string& path, const std::string& text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Die("cannot write " + path);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void Copy(const std::string& from, const std::string& to)
{
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
        Die("cannot copy " + from);
}

// Seconds for one run of `commandLine` to its end.
double Time(const std::string& commandLine)
{
    std::string line = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        Die("cannot start " + commandLine);
    if (WaitForSingleObject(process.hProcess, 600000) != WAIT_OBJECT_0)
        Die("no end of " + commandLine);
    QueryPerformanceCounter(&end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<double>(end.QuadPart - begin.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

struct Figures {
    double median, low, high, subject, baseline;
};

Figures Compare(const std::string& subject, const std::string& baseline, int rounds)
{
    Time(subject); // warms the file cache for both
    Time(baseline);
    std::vector<double> ratios, subjects, baselines;
    for (int round = 0; round < rounds; ++round) {
        double s = 0, b = 0;
        if (round % 2 == 0) {
            s = Time(subject);
            b = Time(baseline);
        } else {
            b = Time(baseline);
            s = Time(subject);
        }
        ratios.push_back(s / b);
        subjects.push_back(s);
        baselines.push_back(b);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    return {median(ratios), *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), median(subjects), median(baselines)};
}

void Print(const char* what, const Figures& f, double goal)
{
    std::printf("%s\n  ratio %.3f (median; rounds from %.3f to %.3f), goal %.2f or less: %s\n"
                "  launcher %.1f ms, baseline %.1f ms (medians)\n",
                what, f.median, f.low, f.high, goal, f.median <= goal ? "met" : "NOT met",
                f.subject * 1000, f.baseline * 1000);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
    const std::string bin = ExeDir();
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string root =
        std::string(temp) + "kit-bench-" + std::to_string(GetCurrentProcessId());
    const std::string product = root + "\\product", full = root + "\\full",
                      empty = root + "\\empty";
    for (const std::string& dir : {root, product, full, empty})
        if (!CreateDirectoryA(dir.c_str(), nullptr))
            Die("cannot create " + dir);
    Copy(bin + "\\fixtures\\v6_2_0_0\\QXUI50.dll", product + "\\QXUI50.dll");
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        Die("cannot register the product");
    RegSetValueExA(key, "Location", 0, REG_SZ, reinterpret_cast<const BYTE*>(product.c_str()),
                   static_cast<DWORD>(product.size() + 1));
    RegCloseKey(key);

    const std::string trivial = "\"" + bin + "\\bench_empty.exe\"";
    std::string list = "[Ferrowind]\n";
    for (int i = 1; i <= kCommands; ++i)
        list += "app" + std::to_string(i) + "=" + trivial + "\n";
    Copy(bin + "\\Ferrwind.exe", full + "\\Ferrwind.exe");
    Write(full + "\\Ferrwind.ini", list);
    Copy(bin + "\\Ferrwind.exe", empty + "\\Ferrwind.exe");
    Write(empty + "\\Ferrwind.ini", "[Ferrowind]\n");

    std::printf("launcher_bench: %d paired rounds each\n", rounds);
    Print("(a) cost per command: Ferrwind.exe with 50 trivial commands / bench_runner",
          Compare("\"" + full + "\\Ferrwind.exe\"",
                  "\"" + bin + "\\bench_runner.exe\" " + std::to_string(kCommands) + " " + trivial,
                  rounds),
          1.05);
    Print("(b) start-up: Ferrwind.exe with an empty list / bench_empty",
          Compare("\"" + empty + "\\Ferrwind.exe\"", trivial, rounds * 4), 1.2);
    // The log grows by every round; appending is what a deployment does as well.
    const std::string log = root + "\\bench.log";
    Print("(c) cost per command with /LOG= and /EXITCODE: the list of (a) / bench_runner",
          Compare("\"" + full + "\\Ferrwind.exe\" /EXITCODE /LOG=" + log,
                  "\"" + bin + "\\bench_runner.exe\" " + std::to_string(kCommands) + " " + trivial,
                  rounds),
          1.05);

    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey);
    for (const std::string& file :
         {product + "\\QXUI50.dll", full + "\\Ferrwind.exe", full + "\\Ferrwind.ini", log,
          empty + "\\Ferrwind.exe", empty + "\\Ferrwind.ini"})
        DeleteFileA(file.c_str());
    for (const std::string& dir : {product, full, empty, root})
        RemoveDirectoryA(dir.c_str());
    return 0;
}
