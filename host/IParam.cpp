/*
 * Keeps one ranged value and converts it between real units, the normalised 0..1 scale and text.
 * An Init method sets type, range, step and default and drops earlier display texts, so
 * SetDisplayText has to come after it. Later writes end in Set, which clamps to the range;
 * SetNormalized first maps and snaps through the same helper as SnapNormalized, so the prediction
 * and the stored value agree. Nothing here locks.
 */
#include "host/IParam.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace
{

// Decimals needed to print a multiple of step exactly: 2 for 0.01, 4 for 0.0025, 0 for 1.
int DecimalsOfStep(double step)
{
    // Written as a negated comparison so that NaN also lands here.
    if (!(step > 0.0) || !std::isfinite(step)) return 2;
    double scaled = step;
    for (int decimals = 0; decimals <= 10; ++decimals)
    {
        // Relative tolerance: 0.0025 * 10^4 is 25 only up to binary rounding.
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::fmax(1.0, std::fabs(scaled)))
            return decimals;
        scaled *= 10.0;
    }
    return 10;
}

// The result is a view into the caller's characters, so that buffer must outlive it.
std::string_view TrimBlanks(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // std::tolower is undefined for negative values other than EOF, and a plain char above 127
        // may be negative, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

void IParam::InitBool(const char* name, bool defaultValue, const char* label)
{
    mType = kTypeBool;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mMin = 0.0;
    mMax = 1.0;
    mStep = 1.0;
    mDisplayPrecision = 0;
    mDefault = defaultValue ? 1.0 : 0.0;
    mValue = mDefault;
    mDisplayTexts.clear();
    SetDisplayText(0, "off");
    SetDisplayText(1, "on");
}

void IParam::InitEnum(const char* name, int defaultValue, int nEnums, const char* label)
{
    mType = kTypeEnum;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mMin = 0.0;
    // Four entries give the range 0..3; one or none collapses it to 0..0, which GetNormalized
    // reports as 0.
    mMax = nEnums > 1 ? static_cast<double>(nEnums - 1) : 0.0;
    mStep = 1.0;
    mDisplayPrecision = 0;
    mDisplayTexts.clear();
    mDefault = std::fmin(std::fmax(static_cast<double>(defaultValue), mMin), mMax);
    mValue = mDefault;
}

void IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label)
{
    mType = kTypeInt;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mMin = static_cast<double>(minValue);
    mMax = static_cast<double>(maxValue < minValue ? minValue : maxValue);
    mStep = 1.0;
    mDisplayPrecision = 0;
    mDisplayTexts.clear();
    mDefault = std::fmin(std::fmax(static_cast<double>(defaultValue), mMin), mMax);
    mValue = mDefault;
}

void IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                        const char* label)
{
    mType = kTypeDouble;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mMin = std::isfinite(minValue) ? minValue : 0.0;
    // Compared with the already cleaned mMin, so this must follow it; a NaN, infinite or too small
    // maximum collapses the range onto mMin.
    mMax = std::isfinite(maxValue) && maxValue >= mMin ? maxValue : mMin;
    mStep = std::isfinite(step) && step > 0.0 ? step : 0.0;
    mDisplayPrecision = DecimalsOfStep(step);
    mDisplayTexts.clear();
    mDefault = std::isfinite(defaultValue) ? std::fmin(std::fmax(defaultValue, mMin), mMax) : mMin;
    mValue = mDefault;
}

void IParam::SetDisplayText(int value, const char* text)
{
    // Replacing an existing entry keeps at most one text per value.
    for (DisplayText& entry : mDisplayTexts)
    {
        if (entry.value == value)
        {
            entry.text = text ? text : "";
            return;
        }
    }
    mDisplayTexts.push_back({value, text ? text : ""});
}

void IParam::Set(double value)
{
    // Without this check NaN would be stored as the minimum, because std::fmax returns its other
    // argument.
    if (!std::isfinite(value)) return;
    mValue = std::fmin(std::fmax(value, mMin), mMax);
}

namespace
{
double SnapToStep(double value, double minValue, double maxValue, double step, bool snap)
{
    if (snap && step > 0.0) value = minValue + std::round((value - minValue) / step) * step;
    return std::fmin(std::fmax(value, minValue), maxValue);
}
} // namespace

void IParam::SetNormalized(double normalizedValue)
{
    // GetNonNormalized turns a non-finite input into mMin, so without this return the parameter
    // would jump to its minimum.
    if (!std::isfinite(normalizedValue)) return;
    Set(SnapToStep(GetNonNormalized(normalizedValue), mMin, mMax, mStep, mType != kTypeDouble));
}

double IParam::SnapNormalized(double normalizedValue) const
{
    if (!std::isfinite(normalizedValue)) return GetNormalized();
    return GetNormalized(
        SnapToStep(GetNonNormalized(normalizedValue), mMin, mMax, mStep, mType != kTypeDouble));
}

double IParam::GetNormalized() const
{
    return GetNormalized(mValue);
}

double IParam::GetNormalized(double nonNormalizedValue) const
{
    const double range = mMax - mMin;
    // An empty range would otherwise divide by zero.
    if (!(range > 0.0) || !std::isfinite(nonNormalizedValue)) return 0.0;
    return std::fmin(std::fmax((nonNormalizedValue - mMin) / range, 0.0), 1.0);
}

double IParam::GetNonNormalized(double normalizedValue) const
{
    if (!std::isfinite(normalizedValue)) return mMin;
    const double n = std::fmin(std::fmax(normalizedValue, 0.0), 1.0);
    return mMin + n * (mMax - mMin);
}

const char* IParam::GetDisplayText(int value) const
{
    for (const DisplayText& entry : mDisplayTexts)
        if (entry.value == value) return entry.text.c_str();
    return nullptr;
}

std::string IParam::GetDisplayForHost() const
{
    if (!mDisplayTexts.empty())
    {
        // Booleans read as on above one half, everything else by its integer part.
        const int key = mType == kTypeBool ? (Bool() ? 1 : 0) : Int();
        // A value without a text of its own falls through to the number below.
        if (const char* text = GetDisplayText(key)) return text;
    }
    // Zero prints without decimals whatever the precision, and negative zero loses its sign.
    if (mValue == 0.0) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", mDisplayPrecision, mValue);
    return buffer;
}

std::optional<double> IParam::ReadValue(const char* typed) const
{
    const std::string_view text = TrimBlanks(typed ? typed : "");
    if (text.empty()) return std::nullopt;
    if (!mDisplayTexts.empty())
    {
        // Names are tried before numbers: if entry 0 is called "1", typing 1 gives 0.
        for (int v = static_cast<int>(mMin); v <= static_cast<int>(mMax); ++v)
        {
            const char* name = GetDisplayText(v);
            if (name && SameIgnoringCase(text, name)) return static_cast<double>(v);
        }
    }
    double value = 0.0;
    const char* first = text.data();
    if (*first == '+') ++first; // from_chars takes no plus sign
    const std::from_chars_result read = std::from_chars(first, text.data() + text.size(), value);
    // std::from_chars also accepts "inf" and "nan", which the finite check rejects.
    if (read.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    const std::string_view rest =
        TrimBlanks(std::string_view(read.ptr, static_cast<size_t>(text.data() + text.size() - read.ptr)));
    // With the label "Hz", "440 hz" reads as 440 while "440 x" is refused; with an empty label
    // nothing may follow the number.
    if (!rest.empty() && !SameIgnoringCase(rest, mLabel)) return std::nullopt;
    return value;
}
