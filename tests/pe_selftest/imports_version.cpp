// A GUI program linked statically against the C++ runtime that imports version.dll, a system
// DLL that is no KnownDLL: the program check must refuse it.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR tail, int)
{
    DWORD ignored = 0;
    return static_cast<int>(GetFileVersionInfoSizeA(tail, &ignored));
}
