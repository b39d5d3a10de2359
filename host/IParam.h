#pragma once
// A parameter object of the framework. It holds the real (not normalised) value;
// hosts see the normalised value (value - min) / (max - min).

#include <optional>
#include <string>
#include <vector>

class IParam
{
public:
    enum EParamType
    {
        kTypeNone, // blank: empty name, value 0, range 0..1, step 1
        kTypeBool,
        kTypeInt,
        kTypeEnum,
        kTypeDouble,
    };

    IParam() = default;

    void InitBool(const char* name, bool defaultValue, const char* label = "");
    void InitEnum(const char* name, int defaultValue, int nEnums, const char* label = "");
    void InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "");
    void InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                    const char* label = "");
    void SetDisplayText(int value, const char* text);

    // Stores value clamped to the range (no step rounding: the program's own writes are exact).
    // A non-finite value is not stored.
    void Set(double value);
    // Host-side write: clamps, and rounds to the nearest step for enumerations, booleans,
    // integers and blank parameters. A non-finite value is not stored.
    void SetNormalized(double normalizedValue);
    // The normalised value SetNormalized would store for this write (clamped and, where the
    // type asks for it, on a step); the current one for a non-finite write.
    double SnapNormalized(double normalizedValue) const;
    double GetNormalized() const;
    double GetNormalized(double nonNormalizedValue) const;
    double GetNonNormalized(double normalizedValue) const;

    double Value() const { return mValue; }
    bool Bool() const { return mValue > 0.5; } // on above one half
    int Int() const { return static_cast<int>(mValue); }

    EParamType Type() const { return mType; }
    double GetDefault() const { return mDefault; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetStep() const { return mStep; }

    const char* GetNameForHost() const { return mName.c_str(); }
    const char* GetLabelForHost() const { return mLabel.c_str(); }
    // The value's label where one exists (enumerations, booleans), "0" for zero, otherwise
    // the value with as many decimals as the step has.
    std::string GetDisplayForHost() const;
    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
    const char* GetDisplayText(int value) const; // null when there is none
    // The real value a typed text names: one of the display texts (in any case), or a finite
    // number in the C locale's notation, which the label may follow; nothing for other text
    // (or null). Not limited to the range: the normalised mapping clamps it.
    std::optional<double> ReadValue(const char* text) const;

private:
    struct DisplayText
    {
        int value;
        std::string text;
    };

    EParamType mType = kTypeNone;
    std::string mName;
    std::string mLabel;
    double mValue = 0.0;
    double mDefault = 0.0;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    int mDisplayPrecision = 0;
    std::vector<DisplayText> mDisplayTexts;
};
