// One release check for every program, so that a checker's verdict cannot drift from the
// programs' own.
#include "releaserules.h"

int PassesReleaseCheck(VersionRule rule, char* shortPath)
{
    if (LocateUiLibrary(shortPath) == 0)
        return 0;
    return CheckUiLibraryVersion(shortPath, rule) != 0 ? 1 : 0;
}
