// Windows builds of the tool: `render` writes its output with libsndfile, which the
// cross build does not link.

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
