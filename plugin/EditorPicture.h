#pragma once
// A private, vendor-specific dispatcher request of the editor's picture, for our own
// command-line host (`zorvelt snapshot`): the whole editor drawn as it stands and copied
// into the host's buffer, with no window and no display. No real host sends it.
//
// The host calls the dispatcher with effVendorSpecific, index kPlayReportVendor (the
// plug-in's unique ID, plugin/PlayReport.h), value kEditorPictureQuery and ptr pointing at
// an EditorPicture whose `size` is sizeof(EditorPicture), `width` and `height` the
// editor's 720 and 650 and `pixels` a buffer of width x height values. The plug-in draws
// every visible control into the editor's surface and copies it, row by row, as opaque
// 0xAARRGGBB pixels, and answers 1. It answers 0 and writes nothing for any other size or
// dimensions, a null buffer, an instance without an editor, or while the editor's window
// is open (the window's thread owns the surface then).
//
// Dispatcher thread, instance lock held: the draw takes the analysis data's own locks
// after it, in the usual order.

#include <cstdint>

constexpr intptr_t kEditorPictureQuery = 0x50696374; // 'Pict'
constexpr int32_t kEditorPictureWidth = 720;
constexpr int32_t kEditorPictureHeight = 650;

struct EditorPicture
{
    uint32_t* pixels = nullptr; // set by the host: width x height values
    int32_t size = 0;           // set by the host: sizeof(EditorPicture)
    int32_t width = 0;
    int32_t height = 0;
};
