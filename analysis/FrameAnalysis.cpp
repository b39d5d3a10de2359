/*
 * Cuts frames in resumable pieces: the caller keeps next between calls, and each frame's
 * magnitudes feed both a column and a contour measure.
 */
#include "analysis/FrameAnalysis.h"

int32_t AnalyseChannelZero(FrameTransform& transform, const ExtensibleSampleBuffer<double>& samples,
                           int32_t length, int32_t& next, int32_t maxFrames, SpectrographData& data,
                           TransientContour& contour)
{
    const int32_t frames = FramesOfLength(length);
    double magnitudes[kBinCount];
    int32_t done = 0;
    while (next < frames && done < maxFrames)
    {
        FrameMagnitudes(transform.Transform(samples, length, next), magnitudes);
        // The step that can fail comes first; measuring earlier would count this frame twice on a
        // retry.
        if (!AppendSpectrographColumn(magnitudes, data)) return kAnalysisFailed;
        contour.Measure(magnitudes, kTopBin);
        ++next;
        ++done;
    }
    return done;
}
