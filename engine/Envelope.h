#pragma once
// The volume envelope model: four nodes between the fixed ends (0, 0) and (1, 0),
// turned into straight segments and evaluated at a clip fraction.
// Written by the "VolumeEnvelope" reaction and by state restore, read by the render
// path; all of them hold the instance lock.

#include <cstdint>

struct VolumeEnvelopeModel
{
    struct Point
    {
        double x, y;
    };
    struct Segment
    {
        double start, end, startLevel, slope;
    };

    Segment segments[5] = {};
    int32_t segmentCount = 0;
    Point nodes[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    Point endPoint = {1, 0};

    VolumeEnvelopeModel() { Rebuild(); }

    // x1, y1, x2, y2, x3, y3, x4, y4; then Rebuild.
    void SetNodes(const double values[8]);
    void GetNodes(double values[8]) const;
    // The segment table from (0, 0), the four nodes and the end point; pairs at the
    // same position give no segment, so the curve can step.
    void Rebuild();
    // Gain at clip fraction x. `cache` is the index of the segment used last: it is
    // tried first, and a position no segment contains follows it along its slope.
    double Evaluate(double x, int32_t& cache) const;
};
