/*
 * Builds the controls of the plug-in's editor and hands them to it. Each factory function takes a
 * context holding the editor, the plug-in instance and the bitmap and text style tables; it
 * resolves image or style ids through that context, constructs the control, then passes it to one
 * shared helper that sets the tooltip and attaches it. Nothing is remembered between calls, so the
 * editor receives the controls in the order the factories are called. The context's editor is
 * dereferenced unchecked and must be set before the first call.
 */
#include "editor/ControlFactory.h"

#include "contract/ParameterIds.h"
#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"
#include "host/IGraphics.h"

// Each row is an id, an image file and the frame count passed to the loader. Ids have gaps (103 is
// followed by 105), so a row is found by searching for its id, never by using the id as an index.
// The frame count has to agree with the image strip.
const BitmapRow kBitmapTable[] = {
    {100, "img/Zorvelt-bg.png", 1},
    {101, "img/load-file-button.png", 2},
    {102, "img/horiz-fader-handle-eye.png", 1},
    {103, "img/on-off-14x14.png", 2},
    {105, "img/listen-button.png", 2},
    {106, "img/progress-bar-analyzing-v2.png", 101},
    {107, "img/rate-meter-needle.png", 400},
    {108, "img/plain-knob.png", 101},
    {112, "img/ring-marker-2.png", 1},
    {113, "img/enable-disable.png", 2},
    {116, "img/vertical-fader-handle-eye-smaller.png", 1},
    {117, "img/play-24x24-v2.png", 2},
    {118, "img/pause-24x24-v2.png", 2},
    {119, "img/stop-24x24-v2.png", 2},
    {120, "img/begin-24x24-v2.png", 2},
    {121, "img/end-24x24-v2.png", 2},
    {122, "img/random-24x24-v2.png", 2},
    {123, "img/sync-24x24-v3.png", 2},
    {124, "img/forward-30x24x.png", 2},
    {125, "img/reverse-30x24x.png", 2},
    {126, "img/forward-reverse-30x24x.png", 2},
    {127, "img/magnitude-gradient-12x24.png", 50},
    {128, "img/plain-knob-24x24.png", 101},
    {129, "img/plain-knob-24x24-bipolar.png", 101},
    {130, "img/on-off-12x12.png", 2},
    {131, "img/knob-40x101.png", 101},
    {132, "img/on-off-led-12x12.png", 2},
    {133, "img/small-plus.png", 2},
    {134, "img/small-minus.png", 2},
    {135, "img/zoom-bar-v2.png", 101},
    {136, "img/tri-point-right-12x12.png", 1},
    {137, "img/tri-point-left-12x12.png", 1},
    {138, "img/bypass-indicator.png", 2},
};
const int32_t kBitmapTableRows = static_cast<int32_t>(sizeof kBitmapTable / sizeof kBitmapTable[0]);

const TextStyleRow kTextStyleTable[] = {
    {4, 16, {255, 255, 255, 255}, IText::kStyleNormal, IText::kAlignNear},
    {6, 14, {255, 255, 255, 255}, IText::kStyleNormal, IText::kAlignNear},
    {12, 14, {255, 255, 255, 255}, IText::kStyleNormal, IText::kAlignFar},
};
const int32_t kTextStyleTableRows = static_cast<int32_t>(sizeof kTextStyleTable / sizeof kTextStyleTable[0]);

namespace
{

// Must match an id in the bitmap table; there it is the two-frame load button.
constexpr int32_t kFileSelectorImage = 101;
constexpr int kTextHeight = 16;
constexpr int kWaveformLeft = 100;
constexpr int kWaveformRight = 600;

// Shared last step of every factory. The tooltip is set first, so the control is complete when the
// editor gets it. Being a template, it returns the concrete type, which lets callers go on using
// that control's own methods without a cast.
template <typename Control> Control* Attach(const FactoryContext& ctx, Control* control, const char* tooltip)
{
    control->SetTooltip(tooltip);
    ctx.editor->AttachControl(control);
    return control;
}

} // namespace

// Linear search in which the first row with the id wins: 103 loads "img/on-off-14x14.png" with 2
// frames. The loader is called on every lookup, as no result is kept here.
IBitmap LookUpBitmap(const FactoryContext& ctx, int32_t imageId)
{
    for (int32_t i = 0; i < ctx.bitmapRows; ++i)
    {
        const BitmapRow& row = ctx.bitmaps[i];
        if (row.id == imageId) return ctx.editor->LoadIBitmap(row.id, row.fileName, row.frames);
    }
    // An unknown id is not reported: the caller gets a default-constructed bitmap and still builds
    // its control with it.
    return IBitmap();
}

// Starts from the default text and overwrites size, colour, style and alignment from the matching
// row; the font is left alone. Id 12 gives size 14, aligned far; an id without a row returns the
// defaults unchanged.
IText LookUpTextStyle(const FactoryContext& ctx, int32_t styleId)
{
    IText text; // "Arial", 14, opaque black, normal, centred
    for (int32_t i = 0; i < ctx.textStyleRows; ++i)
    {
        const TextStyleRow& row = ctx.textStyles[i];
        if (row.id != styleId) continue;
        text.mSize = row.size;
        text.mColor = IColor(row.color[0], row.color[1], row.color[2], row.color[3]);
        // The table holds style and alignment as plain integers and the casts check no range, so
        // rows must use IText's own constants.
        text.mStyle = static_cast<IText::EStyle>(row.style);
        text.mAlign = static_cast<IText::EAlign>(row.align);
        break;
    }
    return text;
}

IBitmapControl* CreateBitmapControl(const FactoryContext& ctx, int32_t imageId, int x, int y)
{
    return Attach(ctx, new IBitmapControl(ctx.instance, x, y, LookUpBitmap(ctx, imageId)), "");
}

ISwitchControl* CreateSwitch(const FactoryContext& ctx, const char* tooltip, int x, int y, int paramIdx,
                             int32_t imageId)
{
    return Attach(ctx, new ISwitchControl(ctx.instance, x, y, paramIdx, LookUpBitmap(ctx, imageId)), tooltip);
}

IContactControl* CreateContact(const FactoryContext& ctx, int32_t imageId, const char* tooltip, int x, int y,
                               int paramIdx)
{
    return Attach(ctx, new IContactControl(ctx.instance, x, y, paramIdx, LookUpBitmap(ctx, imageId)),
                  tooltip);
}

IFaderControl* CreateFader(const FactoryContext& ctx, const char* tooltip, int x, int y, int length,
                           int paramIdx, int32_t handleImageId, int direction)
{
    // Any value other than kHorizontal yields a vertical fader.
    const auto dir =
        direction == IFaderControl::kHorizontal ? IFaderControl::kHorizontal : IFaderControl::kVertical;
    return Attach(
        ctx, new IFaderControl(ctx.instance, x, y, length, paramIdx, LookUpBitmap(ctx, handleImageId), dir),
        tooltip);
}

IKnobMultiControl* CreateKnob(const FactoryContext& ctx, int32_t imageId, const char* tooltip, int x, int y,
                              int paramIdx, double gearing)
{
    return Attach(ctx,
                  new IKnobMultiControl(ctx.instance, x, y, paramIdx, LookUpBitmap(ctx, imageId), gearing),
                  tooltip);
}

ITextControl* CreateText(const FactoryContext& ctx, int x, int y, int width, int32_t styleId)
{
    // The height is fixed and only the width varies: x 10, y 20, width 100 gives the rectangle
    // (10, 20, 110, 36). A style larger than the table's 16 would need this height looked at too.
    const IRECT rect(x, y, x + width, y + kTextHeight);
    return Attach(ctx, new ITextControl(ctx.instance, rect, LookUpTextStyle(ctx, styleId)), "");
}

IFileSelectorControl* CreateFileSelector(const FactoryContext& ctx)
{
    const IBitmap bitmap = LookUpBitmap(ctx, kFileSelectorImage);
    // Position and parameter are fixed here, unlike in the other factories: a 30 by 20 rectangle
    // bound to the editor-only parameter kFileLoad.
    auto* selector = new IFileSelectorControl(ctx.instance, IRECT(12, 40, 42, 60), kFileLoad, bitmap,
                                              IFileSelectorControl::kFileOpen);
    return Attach(ctx, selector, "Load File");
}

WaveformDisplay* CreateWaveformDisplay(const FactoryContext& ctx, int y, int height, const char* tooltip)
{
    // The horizontal span is fixed at 100 to 600, so the display is 500 wide and callers choose
    // only its top and height.
    return Attach(ctx, new WaveformDisplay(ctx.instance, IRECT(kWaveformLeft, y, kWaveformRight, y + height)),
                  tooltip);
}

RegionSelector* CreateRegionSelector(const FactoryContext& ctx, const IRECT& rect, int paramIdx,
                                     int32_t startImageId, int32_t endImageId, const char* tooltip,
                                     const ViewPort* view)
{
    const IBitmap start = LookUpBitmap(ctx, startImageId);
    const IBitmap end = LookUpBitmap(ctx, endImageId);
    return Attach(ctx, new RegionSelector(ctx.instance, rect, paramIdx, start, end, view), tooltip);
}

VolumeEnvelopeControl* CreateVolumeEnvelope(const FactoryContext& ctx, const IRECT& rect, int paramIdx,
                                            int32_t markerImageId, const char* tooltip, const ViewPort* view)
{
    auto* envelope =
        new VolumeEnvelopeControl(ctx.instance, rect, paramIdx, LookUpBitmap(ctx, markerImageId));
    // The view goes in through a setter rather than the constructor, and before attaching, so the
    // editor never receives an envelope whose view has not been set.
    envelope->SetViewPort(view);
    return Attach(ctx, envelope, tooltip);
}

WaveformNavigator* CreateWaveformNavigator(const FactoryContext& ctx, const IRECT& rect, int paramIdx,
                                           const char* tooltip, WaveformDisplay* target)
{
    auto* navigator = new WaveformNavigator(ctx.instance, rect, paramIdx, target);
    // The link runs both ways: the navigator gets its target in the constructor, and the display
    // is told of the navigator here. The display therefore has to be created first. With a null
    // target the back link is skipped and the navigator is still attached.
    if (target) target->LinkNavigator(navigator);
    return Attach(ctx, navigator, tooltip);
}

SpectrographDisplay* CreateSpectrographDisplay(const FactoryContext& ctx, const IRECT& rect,
                                               const char* tooltip)
{
    return Attach(ctx, new SpectrographDisplay(ctx.instance, rect), tooltip);
}
