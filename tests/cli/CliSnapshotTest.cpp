// `zorvelt snapshot`: the editor's picture through the plug-in binary after a clip was
// loaded and played, as a PNG; the options that shape the picture, those refused, and
// errors as the render gives them.

#include "cli/CliSupport.h"

#include "contract/StateChunk.h"
#include "host/draw/Bitmap.h"
#include "tools/hosting/VstHost.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace cli;

// CliTest empties a folder for each test before it runs, so the file names used below can't meet
// pictures left by another test or an earlier run.
class CliSnapshot : public CliTest
{
protected:
    RunResult Snapshot(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"snapshot"};
        all.insert(all.end(), args.begin(), args.end());
        return Zorvelt(all, dir);
    }
    // The picture a snapshot wrote; empty when it is not a PNG of the editor's size.
    Image Picture(const fs::path& path)
    {
        Image image;
        // A wrong picture comes back as an empty Image, because an ASSERT can't stand in a
        // function that returns a value. Callers therefore check the width before comparing
        // pixels.
        if (!ReadPngFile(path.string().c_str(), image) || image.width != 720 || image.height != 650)
            return Image();
        return image;
    }
    // Pixels of the two pictures that differ inside a rectangle.
    static int Differing(const Image& a, const Image& b, int left, int top, int right, int bottom)
    {
        // Right and bottom are exclusive: 624, 96, 636, 104 covers 12 x 8 = 96 pixels. The
        // rectangle isn't clipped, so it must lie inside both pictures.
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += a.At(x, y) != b.At(x, y);
        return n;
    }
};

TEST_F(CliSnapshot, TheDemoClipLoadedAndPlaying)
{
    const RunResult played = Snapshot({"-o", (dir / "demo.png").string()});
    ASSERT_EQ(played.exitCode, 0) << played.err;
    EXPECT_NE(played.err.find("demo.png: the editor (720 x 650) with "), std::string::npos) << played.err;
    // With -q the line checked above must vanish, which is why stderr is compared with an empty
    // string.
    const RunResult still = Snapshot({"--play", "0", "-q", "-o", (dir / "still.png").string()});
    ASSERT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(still.err, "");

    const Image a = Picture(dir / "demo.png");
    const Image b = Picture(dir / "still.png");
    ASSERT_EQ(a.width, 720);
    ASSERT_EQ(b.width, 720);
    // Both show the file's name and Play pressed; a second of playback moved the meters.
    EXPECT_EQ(Differing(a, b, 100, 110, 500, 126), 0);
    EXPECT_GT(Differing(a, b, 624, 96, 636, 104), 0) << "the level meters";
}

// With --no-file the picture is the editor of a new instance, exactly as the plug-in draws
// it for a host that has processed a few blocks and loaded nothing; --set still applies.
TEST_F(CliSnapshot, WithNoFileTheEditorOfANewInstance)
{
    const RunResult run = Snapshot({"--no-file", "-o", (dir / "empty.png").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("empty.png: the editor (720 x 650) with no file"), std::string::npos) << run.err;
    const Image shown = Picture(dir / "empty.png");
    ASSERT_EQ(shown.width, 720);

    std::string error;
    std::unique_ptr<hosting::HostedPlugin> plugin = hosting::HostedPlugin::Load(ZORVELT_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->SetTransport(hosting::Transport::Stopped);
    plugin->Open();
    plugin->SetSampleRate(44100);
    plugin->SetBlockSize(512);
    plugin->Resume();
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    for (int k = 0; k < 20; ++k) plugin->Process(channels, channels, 512); // two display intervals
    const std::vector<uint32_t> own = plugin->QueryEditorPicture(720, 650);
    ASSERT_EQ(own.size(), 720u * 650u);
    int differ = 0;
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 720; ++x) differ += shown.At(x, y) != own[static_cast<size_t>(y) * 720 + x];
    EXPECT_EQ(differ, 0);

    const RunResult meters =
        Snapshot({"--no-file", "--set", "Meters=off", "-q", "-o", (dir / "meters.png").string()});
    ASSERT_EQ(meters.exitCode, 0) << meters.err;
    const Image hidden = Picture(dir / "meters.png");
    ASSERT_EQ(hidden.width, 720);
    EXPECT_GT(Differing(shown, hidden, 639, 112, 699, 128), 0) << "the level readout hidden";
    EXPECT_EQ(Differing(shown, hidden, 0, 130, 100, 400), 0) << "the rest as it was";
}

TEST_F(CliSnapshot, TheViewAndTheEnvelopeGoIntoTheState)
{
    const fs::path tone =
        Sox("tone.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "1"}, {"synth", "2", "sine", "440"});
    const fs::path state = dir / "state.fxp";
    const RunResult run = Snapshot({tone.string(), "--zoom", "0.5", "--scroll", "1", "--region", "0.25:0.75",
                                    "--envelope", "0,0,0.1,1,0.9,0.5,1,0", "--save-state", state.string(),
                                    "-q", "-o", (dir / "zoomed.png").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string chunk = Slurp(state);
    // The offsets below rest on this layout: 8 bytes, 71 doubles (568 bytes), a 4-byte length,
    // that many bytes, then 8 doubles (64 bytes). With a length of zero that makes 644 bytes, the
    // least that can be read here.
    ASSERT_GE(chunk.size(), 8u + 568u + 4u + 64u);
    // Copies the bytes instead of casting the pointer, since the variable-length part can leave
    // the envelope off an 8-byte boundary. It checks no bounds, so sizes are asserted before it is
    // used.
    auto value = [&](size_t offset)
    {
        double v = 0.0;
        std::memcpy(&v, chunk.data() + offset, 8);
        return v;
    };
    EXPECT_EQ(value(8 + 54 * 8), 0.5); // "Zoom"
    EXPECT_EQ(value(8 + 55 * 8), 1.0); // "Scroll"
    EXPECT_EQ(value(8 + 11 * 8), 0.25);
    EXPECT_EQ(value(8 + 12 * 8), 0.75);
    int32_t length = 0;
    std::memcpy(&length, chunk.data() + 8 + 568, 4);
    const size_t envelope = 8 + 568 + 4 + static_cast<size_t>(length);
    // Proves that the length read from the file is right before the envelope is read through it. A
    // length of 20 puts the envelope at 600 and the end at 664.
    ASSERT_EQ(chunk.size(), envelope + 64);
    const double nodes[8] = {0, 0, 0.1, 1, 0.9, 0.5, 1, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(value(envelope + 8 * static_cast<size_t>(k)), nodes[k]) << k;
}

TEST_F(CliSnapshot, BadCommandLinesAreRefusedWithOneLine)
{
    const std::string png = (dir / "x.png").string();
    const std::vector<std::vector<std::string>> rows = {
        {"-o", (dir / "x.wav").string()},
        {},
        {"a.wav", "b.wav", "-o", png},
        {"--bits", "16", "-o", png},
        {"--seconds", "3", "-o", png},
        {"--zoom", "1", "-o", png},
        {"--scroll", "-0.1", "-o", png},
        {"--envelope", "0,0,0.5,1", "-o", png},
        {"--envelope", "0,0,0.6,1,0.5,1,1,0", "-o", png},
        {"--play", "61", "-o", png},
        {"--no-file", "a.wav", "-o", png},
        {"--no-file", "--play", "1", "-o", png},
        {"--no-file", "--duration", "10", "-o", png},
        {"--no-file=yes", "-o", png},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.empty() ? std::string("(none)") : row[0] + " " + (row.size() > 1 ? row[1] : ""));
        const RunResult run = Snapshot(row);
        EXPECT_EQ(run.exitCode, 2);
        ExpectOneLineError(run);
        EXPECT_FALSE(fs::exists(png));
    }
    // --zoom is the snapshot's own.
    const RunResult render = Render({"--zoom", "0.5", "-o", (dir / "x.wav").string()});
    EXPECT_EQ(render.exitCode, 2);
}

TEST_F(CliSnapshot, FileErrorsAsTheRenderGivesThem)
{
    const std::string missing = (dir / "missing.wav").string();
    const fs::path noise = dir / "noise.wav";
    {
        // The inner block closes the stream, so the bytes are on disk before the tool opens the
        // file.
        std::ofstream out(noise);
        out << "not a sound";
    }
    for (const std::string& input : {missing, noise.string()})
    {
        SCOPED_TRACE(input);
        const RunResult snap = Snapshot({input, "-o", (dir / "x.png").string()});
        const RunResult render = Render({input, "-o", (dir / "x.wav").string()});
        EXPECT_EQ(snap.exitCode, 1);
        EXPECT_EQ(snap.exitCode, render.exitCode);
        // The texts can only match if the message names neither the subcommand nor the output
        // file, as those differ between the two runs.
        EXPECT_EQ(snap.err, render.err);
        ExpectOneLineError(snap);
        EXPECT_FALSE(fs::exists(dir / "x.png"));
    }
}

// A converted input (FLAC) shows in the editor under its own name, as its saved state names
// it: the picture is the one of the same samples read directly under that same path (a WAV
// file given the FLAC's name afterwards), pixel for pixel, label included. (A short path: a
// longer one shows whole, as the editor shows any restored path, where a loaded one shows
// its last characters.)
TEST_F(CliSnapshot, AConvertedInputShowsItsOwnName)
{
    std::string pattern = "/tmp/zv-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path shortDir = pattern;
    struct Remove
    {
        fs::path path;
        ~Remove() { fs::remove_all(path); }
    } remove{shortDir};
    const fs::path wav = Sox("tone.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                             {"synth", "1", "sine", "440", "gain", "-6"});
    const fs::path flac = shortDir / "tone.flac";
    ASSERT_EQ(RunProgram({{"sox", wav.string(), flac.string()}, {}, {}}, dir).exitCode, 0);
    const fs::path state = dir / "state.fxp";
    const RunResult converted = Snapshot(
        {flac.string(), "--save-state", state.string(), "-q", "-o", (dir / "converted.png").string()});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    std::ifstream in(state, std::ios::binary);
    const std::vector<uint8_t> chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<statechunk::ProgramState> saved = statechunk::ParseProgramChunk(chunk);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, flac.string());

    fs::copy_file(wav, flac, fs::copy_options::overwrite_existing);
    const RunResult direct = Snapshot({flac.string(), "-q", "-o", (dir / "direct.png").string()});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const Image a = Picture(dir / "converted.png");
    const Image b = Picture(dir / "direct.png");
    ASSERT_EQ(a.width, 720);
    ASSERT_EQ(b.width, 720);
    EXPECT_EQ(Differing(a, b, 0, 0, 720, 650), 0);
}

} // namespace
