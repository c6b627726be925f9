// Registers a bundle identifier as running, says "ready" and waits to be
// killed (bounded: it ends by itself after 60 s).
#include <cstdio>
#include <unistd.h>

#include "Platform/System/ApplicationRegistry.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    auto registration = lumora::platform::CurrentApplicationRegistry().Register(argv[1]);
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0; i < 600; ++i)
        usleep(100 * 1000);
    return 0;
}
