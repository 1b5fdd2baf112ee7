// A DLL that one test build of the UI library imports, installed only in the product's
// folder: that library loads only when its own folder is searched for what it needs.
#include <windows.h>

extern "C" DWORD QxuiDependencyValue()
{
    return 7;
}
