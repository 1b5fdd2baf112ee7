// proberecords LOG: what each run of launchprobe received, for the demonstration.
#include "proberecords.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: proberecords LOG\n");
        return 2;
    }
    for (const proberecords::Record& r : proberecords::Read(argv[1]))
        std::printf("  command line: %s\n    current directory: %s\n", r.commandLine.c_str(),
                    r.cwd.c_str());
    return 0;
}
