// Builds of the tool without libsndfile: `render` reads and writes its files with it, so
// such a build has no render.

#include "tools/zorvelt/Render.h"

#include <cstdio>

namespace zorvelt
{

int RunRender(int, char**)
{
    std::fprintf(stderr,
                 "zorvelt: render is not part of this build (it needs libsndfile; use the Linux tool)\n");
    return 1;
}

} // namespace zorvelt
