#pragma once
// The editor without a window: the caller drives its timer, file prompts are answered
// from a queue the caller fills, message boxes are recorded, and the surface can be
// written to a PNG file. Tests and the command-line tool draw the editor through it.
// User-interface thread (whichever thread drives it), no lock held. It attaches itself
// to the editor when made and detaches when destroyed; it must not outlive the editor.

#include "host/IGraphics.h"

#include <deque>
#include <string>
#include <vector>

class OffscreenBackend : public IGraphicsBackend
{
public:
    explicit OffscreenBackend(IGraphics* gui);
    ~OffscreenBackend() override;
    OffscreenBackend(const OffscreenBackend&) = delete;
    OffscreenBackend& operator=(const OffscreenBackend&) = delete;

    // The answer to the next file prompt, given within the prompt call; an empty path cancels
    // it. A prompt with no answer queued is cancelled.
    void AnswerFilePrompt(const std::string& path) { mAnswers.push_back(path); }
    int FilePrompts() const { return mPrompts; }
    const std::vector<std::string>& Messages() const { return mMessages; }
    // The rectangle of the last redraw pass that drew, and how many passes drew.
    const IRECT& LastUpdate() const { return mLastUpdate; }
    int Updates() const { return mUpdates; }

    // One timer tick of the editor (the stopped/resumed rule and a redraw pass).
    void Tick() { mGui->OnTimerTick(); }
    // The whole surface as an opaque PNG; false when the file could not be written.
    bool WritePng(const char* path) const;

    // The value prompt last opened (its rectangle and text), how many opened and whether one
    // is open; the caller answers it through the editor (OnValuePromptDone / Cancelled).
    const IRECT& ValuePromptRect() const { return mValuePromptRect; }
    const std::string& ValuePromptText() const { return mValuePromptText; }
    int ValuePrompts() const { return mValuePrompts; }
    bool ValuePromptOpen() const { return mGui->ValuePromptOpen(); }

    void PromptForFile(int action) override;
    void ShowMessageBox(const char* text) override;
    void SurfaceUpdated(const IRECT& rect) override;
    void PromptForValue(const IRECT& rect, const char* text) override;
    void CancelValuePrompt() override {}

private:
    IGraphics* mGui;
    std::deque<std::string> mAnswers;
    int mPrompts = 0;
    std::vector<std::string> mMessages;
    IRECT mLastUpdate;
    int mUpdates = 0;
    IRECT mValuePromptRect;
    std::string mValuePromptText;
    int mValuePrompts = 0;
};
