/*
 * Turns clip samples into overlapping spectral frames, at most two per channel and call, so a long
 * clip is spread over many calls. ChannelAnalysisState carries over what the next call needs: the
 * overlapping samples, the consumed count and the last phases. Each pass obtains its frame first,
 * then fills the input, transforms it, stores phase differences and slides the input by one hop.
 * The state must be set up for the context's size and reset for each clip.
 */
#include "analysis/FrameAnalysis.h"

#include <cstring>
#include <new>

bool ChannelAnalysisState::Setup(int32_t n)
{
    const bool inputOk = input.values.SizeAndZero(n);
    const bool phasesOk = previousPhases.SizeAndZero(n);
    input.fill = 0;
    input.consumed = 0;
    return inputOk && phasesOk;
}

void ChannelAnalysisState::ResetForClip(int32_t size, int32_t hop)
{
    input.values.Zero();
    previousPhases.Zero();
    // With size 4096 and hop 1024, the first frame holds 3072 zeros and then 1024 clip samples.
    input.fill = size - hop;
    input.consumed = 0;
}

namespace
{

bool IsUsable(const AnalysisContext& c, const ChannelAnalysisState& state)
{
    const int32_t n = c.size;
    if (n < 2 || n > (1 << (FftTables::kMaxStages)) || (n & (n - 1)) != 0) return false;
    // A hop above n would make n - hop, the fill level and move length below, negative.
    if (c.hop < 1 || c.hop > n) return false;
    if (!c.tables || !c.transform || !c.window) return false;
    if (c.transform->Count() < n || c.window->Length() != n) return false;
    if (state.input.values.capacity < n || state.previousPhases.capacity < n / 2 + 1) return false;
    return state.input.fill >= 0 && state.input.fill <= n;
}

// Obtains a frame of `bins` zeroed pairs and room for it in the list, before any
// state changes, so a failure leaves the channel exactly as it was.
WdlFft* PrepareFrame(FftBufferList& list, int32_t bins)
{
    FramePool* pool = list.Pool();
    WdlFft* frame = pool ? pool->Acquire() : new (std::nothrow) WdlFft;
    if (!frame) return nullptr;
    bool ok = frame->Resize(bins); // replaces the storage only when the count differs; always zeroes
    if (ok)
    {
        MutexLock lock(&list);
        ok = list.Reserve(list.Count() + 1);
    }
    if (ok) return frame;
    if (pool)
        pool->Give(frame);
    else
        delete frame;
    return nullptr;
}

} // namespace

int32_t AnalyseChannel(const AnalysisContext& context, FftBufferList& list, ChannelAnalysisState& state,
                       const ExtensibleSampleBuffer<double>& samples, int32_t length)
{
    if (!IsUsable(context, state)) return kAnalysisFailed;
    const int32_t n = context.size;
    const int32_t hop = context.hop;
    const int32_t half = n / 2;
    // The clip's length and its buffer agree; reading only what the buffer holds
    // keeps a disagreeing caller from reading outside the block index.
    const int32_t readable = length < samples.Size() ? length : samples.Size();
    double* input = state.input.values.data;
    double* previous = state.previousPhases.data;
    const double* window = context.window->Samples();

    int32_t made = 0;
    while (state.input.consumed < length && made < 2)
    {
        WdlFft* frame = PrepareFrame(list, half + 1);
        // A frame appended earlier in this call stays in the list, although the call reports
        // failure.
        if (!frame) return kAnalysisFailed;

        while (state.input.fill < n)
        {
            const int32_t i = state.input.consumed;
            input[state.input.fill++] = i < readable ? samples[i] : 0.0;
            // Padding zeros are not counted, so consumed stops exactly at length and ends the
            // outer loop. With hop 1024 and length 1500, the second frame takes 476 samples and
            // 548 zeros.
            if (i < length) ++state.input.consumed;
        }
        // Counts the overlap that the memmove at the end of the pass brings to the front; the two
        // must agree.
        state.input.fill = n - hop;

        Complex* spectrum = context.transform->Data();
        for (int32_t j = 0; j < n; ++j) spectrum[j] = {input[j] * window[j], 0.0};
        context.tables->Prepare(n);
        context.tables->Transform(spectrum, -1);

        Complex* pairs = frame->Data();
        std::memcpy(pairs, spectrum, sizeof(Complex) * static_cast<size_t>(half)); // bin N/2 stays {0, 0}
        frame->ToPolar();
        for (int32_t k = 0; k <= half; ++k)
        {
            const double phase = pairs[k].im;
            // After a reset the previous phases are zero, so a clip's first frame stores its own
            // wrapped phases.
            pairs[k].im = PhaseWrap(phase - previous[k]);
            previous[k] = phase;
        }

        list.Append(frame); // room was reserved by PrepareFrame
        ++made;

        std::memmove(input, input + hop, sizeof(double) * static_cast<size_t>(n - hop));
    }
    return made;
}

int32_t AnalyseClipFrames(const AnalysisContext& context, FftBufferList& list0, ChannelAnalysisState& state0,
                          FftBufferList& list1, ChannelAnalysisState& state1, const AudioClip& clip,
                          int32_t length)
{
    const int32_t made = AnalyseChannel(context, list0, state0, clip.left, length);
    if (made == kAnalysisFailed) return kAnalysisFailed;
    // For a mono clip list1 and state1 are left untouched. If channel 1 fails, channel 0 keeps the
    // frames just appended.
    if (clip.channelCount > 1 &&
        AnalyseChannel(context, list1, state1, clip.right, length) == kAnalysisFailed)
        return kAnalysisFailed;
    return made;
}

void ReleaseFramesAndColumns(FftBufferList& list0, FftBufferList& list1, SpectrographData& data)
{
    MutexLock frames(&list0);
    list0.ReleaseAll();
    list1.ReleaseAll();
    MutexLock columns(&data);
    data.Clear();
}

void RetireFramesAndColumns(FftBufferList& list0, FftBufferList& list1, SpectrographData& data)
{
    // Held until the columns are retired too, so a reader holding this lock never sees old columns
    // beside an emptied list.
    MutexLock frames(&list0);
    list0.Retire();
    list1.Retire();
    MutexLock columns(&data);
    data.Retire();
}
