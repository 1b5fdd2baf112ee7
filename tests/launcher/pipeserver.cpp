// A named pipe server for the log tests: a program given "/LOG=\\.\pipe\NAME" must open the
// pipe so that this server cannot act as it. The server listens on \\.\pipe\NAME, writes the
// file READY once it does, and appends one line "connected" to the file RECORD for each client
// that reaches it, until the file STOP exists or LIMIT_MS have passed. Wine lets a server
// impersonate any client, whatever the client asked for, so the tests judge the client's open
// from Wine's trace; this server makes sure that the open reached a listening end.
//   pipeserver.exe NAME READY RECORD STOP LIMIT_MS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Append(const std::string& path, const char* line)
{
    FILE* file = std::fopen(path.c_str(), "ab");
    if (file != nullptr) {
        std::fprintf(file, "%s\n", line);
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: pipeserver NAME READY RECORD STOP LIMIT_MS\n");
        return 2;
    }
    const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
    const std::string ready = argv[2], record = argv[3], stop = argv[4];
    const DWORD limit = static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10));
    const DWORD begin = GetTickCount();
    bool announced = false;
    while (!Exists(stop) && GetTickCount() - begin < limit) {
        HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096,
                                       4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "pipeserver: cannot create %s, error %lu\n", name.c_str(),
                         GetLastError());
            return 1;
        }
        OVERLAPPED wait = {};
        wait.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        bool connected =
            ConnectNamedPipe(pipe, &wait) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
        const bool pending = !connected && GetLastError() == ERROR_IO_PENDING;
        if (!announced) {
            Append(ready, "listening");
            announced = true;
        }
        // Polled, so that the stop file ends the server without a client.
        while (pending && !connected && !Exists(stop) && GetTickCount() - begin < limit) {
            if (WaitForSingleObject(wait.hEvent, 50) == WAIT_OBJECT_0) {
                DWORD ignored = 0;
                connected = GetOverlappedResult(pipe, &wait, &ignored, FALSE) != 0;
            }
        }
        if (connected)
            Append(record, "connected");
        else
            CancelIo(pipe);
        DisconnectNamedPipe(pipe);
        CloseHandle(wait.hEvent);
        CloseHandle(pipe);
    }
    return 0;
}
