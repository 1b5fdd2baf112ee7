// One release check for every program, so that a checker's verdict cannot drift from the
// programs' own.
#include "releaserules.h"

bool PassesReleaseCheck(VersionRule rule, char* shortPath)
{
    if (LocateUiLibrary(shortPath) == 0)
        return false;
    return CheckUiLibraryVersion(shortPath, rule) != 0;
}
