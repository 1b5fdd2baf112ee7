// A GUI program that starts and ends: the launcher's start-up cost is measured against it.
#include "imports.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ImportWhatTheLauncherImports();
    return 0;
}
