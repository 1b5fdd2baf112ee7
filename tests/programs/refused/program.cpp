// A GUI program that does nothing: it only carries the resources that the resource test must
// refuse.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
