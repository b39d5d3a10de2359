/*
 * Serves the editor without a window by recording what it reports and exporting its surface as an
 * image. A file prompt is answered before its call returns, while a value prompt is just noted for
 * the caller to answer later.
 */
#include "host/platform/offscreen/OffscreenBackend.h"

#include "host/draw/Bitmap.h"

OffscreenBackend::OffscreenBackend(IGraphics* gui) : mGui(gui)
{
    mGui->SetBackend(this);
}

OffscreenBackend::~OffscreenBackend()
{
    // A back end attached since then stays in place.
    if (mGui->GetBackend() == this) mGui->SetBackend(nullptr);
}

bool OffscreenBackend::WritePng(const char* path) const
{
    const Surface& surface = mGui->GetSurface();
    Image image;
    image.width = surface.Width();
    image.height = surface.Height();
    image.argb = surface.Pixels();
    return WritePngFile(path, image, false);
}

void OffscreenBackend::PromptForFile(int action)
{
    (void)action;
    ++mPrompts;
    std::string answer;
    if (!mAnswers.empty())
    {
        answer = mAnswers.front();
        // Removed before the editor is told, so a prompt opened from that call takes the next
        // answer.
        mAnswers.pop_front();
    }
    mGui->OnFilePromptDone(answer);
}

void OffscreenBackend::ShowMessageBox(const char* text)
{
    mMessages.emplace_back(text ? text : "");
}

void OffscreenBackend::SurfaceUpdated(const IRECT& rect)
{
    mLastUpdate = rect;
    ++mUpdates;
}

void OffscreenBackend::PromptForValue(const IRECT& rect, const char* text)
{
    mValuePromptRect = rect;
    mValuePromptText = text ? text : "";
    ++mValuePrompts;
}
