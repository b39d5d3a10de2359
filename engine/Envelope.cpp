#include "engine/Envelope.h"

#include <cmath>

void VolumeEnvelopeModel::SetNodes(const double values[8])
{
    for (int i = 0; i < 4; ++i)
    {
        nodes[i].x = values[2 * i];
        nodes[i].y = values[2 * i + 1];
    }
    Rebuild();
}

void VolumeEnvelopeModel::GetNodes(double values[8]) const
{
    for (int i = 0; i < 4; ++i)
    {
        values[2 * i] = nodes[i].x;
        values[2 * i + 1] = nodes[i].y;
    }
}

void VolumeEnvelopeModel::Rebuild()
{
    segmentCount = 0;
    for (Segment& s : segments) s = Segment{};

    const Point points[6] = {{0.0, 0.0}, nodes[0], nodes[1], nodes[2], nodes[3], endPoint};
    for (int i = 0; i + 1 < 6; ++i)
    {
        const Point& a = points[i];
        const Point& b = points[i + 1];
        const double width = b.x - a.x;
        if (width == 0.0) continue; // a vertical step: the curve jumps here
        // Nodes from a damaged state may be so close, far or odd that the slope is no number:
        // such a pair is a step too.
        const double slope = (b.y - a.y) / width;
        if (!std::isfinite(slope) || !std::isfinite(a.y)) continue;
        segments[segmentCount++] = Segment{a.x, b.x, a.y, slope};
    }
}

double VolumeEnvelopeModel::Evaluate(double x, int32_t& cache) const
{
    if (segmentCount <= 0) return 0.0;
    // A cache left over from a table with more segments names a cleared entry.
    if (cache < 0 || cache >= segmentCount) cache = 0;

    const Segment* s = &segments[cache];
    if (!(s->start <= x && x <= s->end))
    {
        for (int32_t i = 0; i < segmentCount; ++i)
        {
            if (segments[i].start <= x && x <= segments[i].end)
            {
                cache = i;
                s = &segments[i];
                break;
            }
        }
    }
    // Levels run from silence to unity; a damaged state cannot make the gain leave them.
    const double gain = s->startLevel + s->slope * (x - s->start);
    if (!(gain > 0.0)) return 0.0; // also a NaN
    return gain < 1.0 ? gain : 1.0;
}
