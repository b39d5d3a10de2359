// The editor's own controls showing a real analysed clip over the background picture,
// at zoom 0 and zoomed in with a region, a cursor and a drawn envelope: written to the
// test's work folder (own-controls-zoom0.png, own-controls-zoomed.png) for a person to
// look at, with checks of what any such picture must show.
#include "ClipContent.h"
#include "ControlRig.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

using namespace controlrig;

class OwnControlsPicture : public ::testing::Test
{
protected:
    OwnControlsPicture() : own(editor), content(6.0)
    {
        own.waveform->AttachCache(&content.waveform);
        own.contour->AttachCache(&content.contourCache);
        const SpectrographDisplay::FrameListSizes sizes{rig::kN, rig::kBins};
        own.spectrograph->HandOver(&sizes, &content.analysis.spectrograph);
    }
    std::string Path(const char* name) const
    {
        return testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "editor") + "/" + name;
    }
    // Pixels in the rectangle that are not black.
    int Lit(const IRECT& r) const
    {
        int lit = 0;
        for (int y = r.T; y < r.B; ++y)
            for (int x = r.L; x < r.R; ++x) lit += (editor.Pixel(x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
        return lit;
    }

    Editor editor;
    OwnControls own;
    clipcontent::AnalysedClip content;
};

TEST_F(OwnControlsPicture, WholeClipAndZoomedIn)
{
    const double frames = content.analysis.frames;
    own.waveform->SetRegion(0.2, 0.7);
    own.selector->SetSelection(0.2, 0.7);
    own.waveform->ReportPlayPosition(0.4 * frames, frames);
    editor.backend.Tick();
    ASSERT_TRUE(editor.backend.WritePng(Path("own-controls-zoom0.png").c_str()));
    // A loud clip fills the waveform, a spectrograph of music lights most of its field,
    // the contour rises above zero somewhere.
    EXPECT_GT(Lit(IRECT(101, 33, 599, 101)), 498 * 68 / 4);
    EXPECT_GT(Lit(IRECT(102, 407, 598, 623)), 496 * 216 / 2);
    EXPECT_GT(Lit(IRECT(101, 217, 599, 265)), 100);
    EXPECT_EQ(own.navigator->ThumbRECT(), IRECT(510, 115, 556, 122));

    // Zoomed in four times on the middle of the region, an envelope drawn across it.
    own.ApplyZoom(0.75);
    own.ApplyScroll(0.45);
    const double nodes[8] = {0.3, 0.2, 0.38, 0.9, 0.46, 0.6, 0.58, 0.1};
    own.envelope->SetNodes(nodes);
    own.waveform->ReportPlayPosition(0.42 * frames, frames);
    editor.backend.Tick();
    ASSERT_TRUE(editor.backend.WritePng(Path("own-controls-zoomed.png").c_str()));
    EXPECT_GT(Lit(IRECT(102, 407, 598, 623)), 496 * 216 / 2);
    const IRECT thumb = own.navigator->ThumbRECT();
    EXPECT_EQ(thumb.W(), 10); // trunc(0.25 x 48.5 - 2)
    EXPECT_EQ(thumb.L, 509 + 16);
}

} // namespace
