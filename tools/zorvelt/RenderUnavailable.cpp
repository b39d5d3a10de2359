// Builds of the tool without libsndfile: `render` reads and writes its files with it, so
// such a build has no render, and no snapshot, which hands over files as render does.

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

int RunSnapshot(int, char**)
{
    std::fprintf(stderr,
                 "zorvelt: snapshot is not part of this build (it reads its input with libsndfile, as "
                 "render does; use the Linux tool)\n");
    return 1;
}

} // namespace zorvelt
