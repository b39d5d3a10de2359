#pragma once
// A private request of the editor's picture, for our own command-line host (`zorvelt
// snapshot`): the whole editor drawn as it stands and copied into the host's buffer, with
// no window and no display. No real host sends it. In VST 2 it is a vendor-specific
// dispatcher call: index kPlayReportVendor (the plug-in's unique ID, contract/PlayReport.h),
// value kEditorPictureQuery, ptr an EditorPicture.
//
// The host sets `size` to sizeof(EditorPicture), `width` and `height` to the editor's 720
// and 650 and `pixels` to a buffer of width x height values. The plug-in draws every
// visible control into the editor's surface and copies it, row by row, as opaque
// 0xAARRGGBB pixels, and answers 1. It answers 0 and writes nothing for any other size or
// dimensions, a null buffer, an instance without an editor, or while the editor's window
// is open (the window's thread owns the surface then).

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
