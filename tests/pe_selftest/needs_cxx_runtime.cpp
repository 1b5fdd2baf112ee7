// Linked the default way, against the C++ runtime DLLs: the program check must refuse it.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR tail, int)
{
    std::string text(tail);
    return static_cast<int>(text.size());
}
