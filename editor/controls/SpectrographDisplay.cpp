/*
 * Paints spectrograph columns as coloured pixels, one pixel column at a time. HandOver supplies
 * the data and has the bin-to-row map rebuilt for its bin count; Draw then locks the data, and
 * DrawColumns locks the map inside that. For each pixel column it picks a data column, averages
 * the bins that fall in each row, and turns the average into a brightness of that row's hue. The
 * map and the data may briefly disagree on the bin count, so the drawing limits itself to bins
 * that both cover.
 */
#include "editor/controls/SpectrographDisplay.h"

#include "analysis/SpectrographData.h"
#include "host/IGraphics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

const IColor kField(255, 0, 0, 0);
const IColor kOutline(255, 127, 127, 127);

// Level in dB of each column byte: b / 255 x 120 - 120.
const std::array<double, 256>& ByteLevels()
{
    // Filled once, on first use, so the drawing loop only looks levels up. Byte 0 gives -120 dB,
    // byte 51 gives -96 and byte 255 gives 0.
    static const std::array<double, 256> levels = []
    {
        std::array<double, 256> table{};
        for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = b / 255.0 * 120.0 - 120.0;
        return table;
    }();
    return levels;
}

} // namespace

SpectrographDisplay::SpectrographDisplay(IPlugBase* plug, IRECT rect) : IControl(plug, rect) {}

uint32_t SpectrographDisplay::HueBrightnessArgb(uint32_t hue, uint32_t brightness)
{
    // hue * 6 splits into a sector (high bits) and a position f within it (low 8 bits). Hue 100
    // gives 600: sector 2, f = 88. At brightness 255 that makes p = 126 and t = 171, so the colour
    // is (126, 255, 171). Hues up to 255 reach sector 5 at most, which is the default case.
    const uint32_t sector = (hue * 6u) >> 8;
    const uint32_t f = hue * 6u - sector * 256u;
    const uint32_t p = (brightness * 127u) >> 8;
    const uint32_t q = ((255u - ((f * 128u) >> 8)) * brightness) >> 8;
    const uint32_t t = ((255u - (((255u - f) * 128u) >> 8)) * brightness) >> 8;
    const auto rgb = [](uint32_t r, uint32_t g, uint32_t b)
    { return 0xFF000000u | (r << 16) | (g << 8) | b; };
    switch (sector)
    {
    case 0:
        return rgb(brightness, t, p);
    case 1:
        return rgb(q, brightness, p);
    case 2:
        return rgb(p, brightness, t);
    case 3:
        return rgb(p, q, brightness);
    case 4:
        return rgb(t, p, brightness);
    default:
        return rgb(brightness, p, q);
    }
}

IColor SpectrographDisplay::HueBrightnessColor(uint32_t hue, uint32_t brightness)
{
    const uint32_t argb = HueBrightnessArgb(hue, brightness);
    return IColor(255, static_cast<int>((argb >> 16) & 0xFFu), static_cast<int>((argb >> 8) & 0xFFu),
                  static_cast<int>(argb & 0xFFu));
}

void SpectrographDisplay::HandOver(const FrameListSizes* frameList, const SpectrographData* data)
{
    UpdateMap(frameList && frameList->analysisSize > 0 && frameList->binCount > 0 ? frameList->binCount : 0);
    SetDirty(false);
    // A draw can take the data's lock before the map below is rebuilt. It then sees the new data
    // with the earlier map, which DrawColumns copes with by stopping at the shorter of the two.
    mData.store(data, std::memory_order_relaxed);
    {
        MutexLock lock(data);
        UpdateMap(data && data->BinCount() > 0 ? data->BinCount() : 0);
    }
    SetDirty(false);
}

void SpectrographDisplay::UpdateMap(int32_t bins)
{
    MutexLock lock(&mMapLock);
    // An equal count means the map already fits, so the second call in HandOver usually costs only
    // this test when both sources agree.
    if (bins == mBinToRow.Count()) return;
    if (bins == 0)
        mBinToRow.SetCount(0);
    else
        BuildMap(bins);
}

void SpectrographDisplay::BuildMap(int32_t bins)
{
    // A map that cannot grow stays empty: the draw then shows bin 0 only.
    if (!mBinToRow.Resize(bins))
    {
        mBinToRow.SetCount(0);
        return;
    }
    const double rate = SampleRate();
    // The spacing between bins, with the last bin at half the rate. With 1025 bins and 201 rows,
    // bin 32 lands at log10(32) / log10(1024) * 201 = 100.5, so row 100. Bin 1024 lands on row
    // 201, just past the top. With two bins the division below is 0 / 0, and TruncToInt turns the
    // NaN into row 0.
    const double df = rate / (2.0 * bins - 2.0);
    const double lo = std::log10(df);
    const double hi = std::log10(rate * 0.5);
    const int32_t rows = DrawnHeight();
    mBinToRow[0] = 0;
    for (int32_t k = 1; k < bins; ++k)
        mBinToRow[k] = TruncToInt((std::log10(df * k) - lo) / (hi - lo) * rows);
}

int32_t SpectrographDisplay::RowOfBin(int32_t bin)
{
    MutexLock lock(&mMapLock);
    return bin >= 0 && bin < mBinToRow.Count() ? mBinToRow[bin] : -1;
}

int32_t SpectrographDisplay::MapCount()
{
    MutexLock lock(&mMapLock);
    return mBinToRow.Count();
}

bool SpectrographDisplay::Draw(IGraphics* graphics)
{
    graphics->FillIRect(kField, mRECT);
    if (const SpectrographData* data = Data())
    {
        MutexLock lock(data);
        if (data->Count() >= 1) DrawColumns(graphics, *data);
    }
    graphics->DrawRect(kOutline, mRECT);
    return true;
}

void SpectrographDisplay::DrawColumns(IGraphics* graphics, const SpectrographData& data)
{
    const int32_t columns = data.Count();
    const int32_t bins = data.BinCount();
    if (columns < 1 || bins < 1) return;
    const int32_t width = DrawnWidth();
    const int32_t height = DrawnHeight();
    if (width < 1 || height < 1) return;
    // The arrays are only resized when their capacity is too small. If that fails, the picture
    // stays a black field with its outline.
    if (mRows.Capacity() < height && !mRows.Resize(height)) return;
    mRows.SetCount(height);
    if (mHues.Capacity() < height && !mHues.Resize(height)) return;
    mHues.SetCount(height);
    uint32_t* hues = mHues.Data();
    // The factor keeps hues below 212, short of the wrap back to red: with 106 rows, row 53 gets
    // hue 106.
    for (int32_t r = 0; r < height; ++r)
        hues[r] = static_cast<uint32_t>(TruncToInt(static_cast<double>(r) / height * 212.0));

    MutexLock mapLock(&mMapLock);
    const int32_t* map = mBinToRow.Data();
    const int32_t mapped = mBinToRow.Count();
    const std::array<double, 256>& levels = ByteLevels();
    Magnitude* rows = mRows.Data();
    const VisibleSpan span = VisibleRange(columns);
    // Data columns per pixel. 100 columns over 400 pixels give 0.25, so each is repeated four
    // times; 1000 over 400 give 2.5, so columns 0, 2, 5, 7 and so on are sampled and the others
    // skipped.
    const double step = static_cast<double>(span.length) / width;
    const int32_t left = mRECT.L + kMargin;
    const int32_t bottom = mRECT.B - kMargin;

    double pos = span.first;
    int32_t col = span.first;
    for (int32_t x = 0; x < width; ++x)
    {
        if (col >= columns) break;
        const SpectrographColumn* column = data.Column(col);
        const int32_t next = TruncToInt(pos + step);
        // The next column is usually another one, far away in memory: fetch it meanwhile.
        if (next != col && next < columns)
            if (const SpectrographColumn* ahead = data.Column(next))
                for (int32_t k = 0; k < ahead->Count(); k += 64) __builtin_prefetch(ahead->Data() + k);
        for (int32_t r = 0; r < height; ++r) rows[r] = Magnitude();
        // A null column counts as having no bins and comes out black.
        const int32_t present = column ? std::min(bins, column->Count()) : 0;
        const uint8_t* bytes = column ? column->Data() : nullptr;
        if (present >= 1)
        {
            // Bin 0 goes straight to row 0 without consulting the map, so it is drawn even when
            // the map is empty.
            rows[0].sum += levels[bytes[0]];
            ++rows[0].count;
        }
        // Bins the map does not cover (a map of another bin count) go to no row. Bins of one
        // row are neighbours, so each run is summed in a register, in bin order as ever.
        const int32_t last = std::min(present, mapped);
        for (int32_t k = 1; k < last;)
        {
            const int32_t row = map[k];
            // Guards the index into rows. A run outside the picture is still stepped over, or the
            // loop would not advance.
            const bool drawn = row >= 0 && row < height;
            double sum = drawn ? rows[row].sum : 0.0;
            int32_t count = 0;
            for (; k < last && map[k] == row; ++k, ++count) sum += levels[bytes[k]];
            if (!drawn) continue;
            rows[row].sum = sum;
            rows[row].count += count;
        }
        // v lives outside the row loop on purpose: a row without bins repeats the level of the row
        // below. Low bins lie far apart on the logarithmic axis, and this fills the gaps between
        // them. With 1025 bins and 201 rows, bin 2 falls in row 20, so rows 1 to 19 take row 0's
        // level.
        double v = 0.0;
        for (int32_t r = 0; r < height; ++r)
        {
            if (rows[r].count > 0)
            {
                const double a = rows[r].sum / rows[r].count;
                // Maps -96 to 0 dB onto 0 to 1, with anything quieter black: -48 dB gives 0.5 and
                // a brightness of 127.
                v = a < -96.0 ? 0.0 : 1.0 + a / 96.0;
            }
            const auto brightness = static_cast<uint32_t>(TruncToInt(255.0 * v));
            graphics->ForcePixelArgb(HueBrightnessArgb(hues[r], brightness), left + x, bottom - r);
        }
        pos += step;
        col = next;
    }
}
