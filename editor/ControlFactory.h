#pragma once
// The creators the editor layout builds its framework controls with: each takes an
// image id or a text style id, looks it up in the tables below, loads the image
// through the editor, builds the control, sets its tooltip, attaches it to the editor
// (which owns it from then on) and returns it. Called while the instance builds its
// editor (constructor, no other thread involved yet).

#include "host/IControl.h"
#include "host/IPlugStructs.h"

#include <cstdint>

class IGraphics;
class IPlugBase;
class RegionSelector;
class SpectrographDisplay;
class ViewPort;
class VolumeEnvelopeControl;
class WaveformDisplay;
class WaveformNavigator;

// One image: resource id, file name (the resource name), frame count.
struct BitmapRow
{
    int32_t id;
    const char* fileName;
    int32_t frames;
};

// One text style: id, size, colour (alpha, red, green, blue), style (0 normal, 1 bold,
// 2 italic), alignment (0 left, 1 centre, 2 right).
struct TextStyleRow
{
    int32_t id;
    int32_t size;
    int32_t color[4];
    int32_t style;
    int32_t align;
};

// The editor's images, by id.
extern const BitmapRow kBitmapTable[];
extern const int32_t kBitmapTableRows;
// The text styles of the readouts.
extern const TextStyleRow kTextStyleTable[];
extern const int32_t kTextStyleTableRows;

// Filled by the layout before the first creator runs.
struct FactoryContext
{
    IPlugBase* instance = nullptr; // the instance the controls report to
    IGraphics* editor = nullptr;   // the editor the controls are attached to
    const BitmapRow* bitmaps = kBitmapTable;
    int32_t bitmapRows = kBitmapTableRows;
    const TextStyleRow* textStyles = kTextStyleTable;
    int32_t textStyleRows = kTextStyleTableRows;
};

// The image of that id, loaded through the editor. An id missing from the table gives an
// empty bitmap (0 x 0, one frame): the control exists and draws nothing.
IBitmap LookUpBitmap(const FactoryContext& ctx, int32_t imageId);
// Font "Arial"; size, colour, style and alignment from the table row of that id, or size
// 14, opaque black, normal, centred when there is none.
IText LookUpTextStyle(const FactoryContext& ctx, int32_t styleId);

// IBitmapControl without parameter at (x, y, x + width, y + frame height).
IBitmapControl* CreateBitmapControl(const FactoryContext& ctx, int32_t imageId, int x, int y);
// ISwitchControl of the same rectangle, bound to the parameter.
ISwitchControl* CreateSwitch(const FactoryContext& ctx, const char* tooltip, int x, int y, int paramIdx,
                             int32_t imageId);
IContactControl* CreateContact(const FactoryContext& ctx, int32_t imageId, const char* tooltip, int x, int y,
                               int paramIdx);
// A fader whose track starts at (x, y) and runs `length` pixels: direction 1 horizontal
// (rightwards), 0 vertical (downwards).
IFaderControl* CreateFader(const FactoryContext& ctx, const char* tooltip, int x, int y, int length,
                           int paramIdx, int32_t handleImageId, int direction);
// IKnobMultiControl of the image's frame size with the given drag gearing.
IKnobMultiControl* CreateKnob(const FactoryContext& ctx, int32_t imageId, const char* tooltip, int x, int y,
                              int paramIdx, double gearing);
// ITextControl at (x, y, x + width, y + 16) with empty text and empty tooltip.
ITextControl* CreateText(const FactoryContext& ctx, int x, int y, int width, int32_t styleId);
// The "Load File" button: image 101 at (12, 40, 42, 60), bound to "FileLoad", open action.
IFileSelectorControl* CreateFileSelector(const FactoryContext& ctx);

// The program's own controls (editor/controls/), made and attached the same way. Mode,
// colours and switches the layout gives them afterwards.
// WaveformDisplay at (100, y, 600, y + height); contour mode, no region, default colours.
WaveformDisplay* CreateWaveformDisplay(const FactoryContext& ctx, int y, int height, const char* tooltip);
// RegionSelector over `rect`, bound to the parameter, its two marker images loaded first,
// on the view (the sample waveform display's); outline on.
RegionSelector* CreateRegionSelector(const FactoryContext& ctx, const IRECT& rect, int paramIdx,
                                     int32_t startImageId, int32_t endImageId, const char* tooltip,
                                     const ViewPort* view);
// VolumeEnvelopeControl over `rect`, bound to the parameter, with its marker image, linked
// to the view right after construction.
VolumeEnvelopeControl* CreateVolumeEnvelope(const FactoryContext& ctx, const IRECT& rect, int paramIdx,
                                            int32_t markerImageId, const char* tooltip, const ViewPort* view);
// WaveformNavigator over `rect`, bound to the parameter, showing the target's view; the
// target marks it dirty with itself from then on.
WaveformNavigator* CreateWaveformNavigator(const FactoryContext& ctx, const IRECT& rect, int paramIdx,
                                           const char* tooltip, WaveformDisplay* target);
// SpectrographDisplay over `rect`, without data until the first hand-over.
SpectrographDisplay* CreateSpectrographDisplay(const FactoryContext& ctx, const IRECT& rect,
                                               const char* tooltip);
