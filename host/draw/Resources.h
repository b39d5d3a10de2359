#pragma once
// Files embedded into the binary at build time (cmake/EmbedResources.cmake): the
// editor's images under their resource names ("img/knob-40x101.png") and the font
// ("fonts/LiberationSans-Regular.ttf"). Read-only data; any thread.

#include <cstddef>

struct EmbeddedResource
{
    const char* name;
    const unsigned char* data;
    size_t size;
};

// The resource of that name; null when there is none.
const EmbeddedResource* FindEmbeddedResource(const char* name);
int NEmbeddedResources();
// Resources in name order; null outside 0 ... NEmbeddedResources() - 1.
const EmbeddedResource* EmbeddedResourceAt(int index);
