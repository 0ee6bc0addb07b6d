// IParam: one host-visible parameter, its plain value, range, step, shape and display texts.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace duvant {

class IParam {
public:
    enum EParamType { kTypeNone = 0, kTypeInt, kTypeDouble };

    enum EFlags : int {
        kFlagsNone = 0,
        kFlagCannotAutomate = 1 << 0,
        kFlagStepped = 1 << 1,  // SetupInt adds it: values snap to whole steps
        kFlagMeter = 1 << 2,    // SetupMeter sets it: a value the plug-in shows, never an input
    };

    static constexpr int kDefaultUnitCode = 21;

    // Maps plain <-> normalised 0..1. A value type, so set-up copies it and a temporary will do.
    class Shape {
    public:
        enum Kind { kLinear, kPowCurve };
        double ToNormalized(double plain, double min, double max) const;
        double FromNormalized(double normalized, double min, double max) const;
        Kind GetKind() const { return mKind; }
        double GetExponent() const { return mExponent; }

    protected:
        Shape(Kind kind, double exponent) : mKind(kind), mExponent(exponent) {}

    private:
        Kind mKind;
        double mExponent;
    };

    // n = (v - min) / (max - min)
    class ShapeLinear : public Shape {
    public:
        ShapeLinear() : Shape(kLinear, 1.0) {}
    };

    // n = ((v - min) / (max - min))^(1/e), v = min + (max - min) * n^e
    class ShapePowCurve : public Shape {
    public:
        explicit ShapePowCurve(double exponent) : Shape(kPowCurve, exponent) {}
    };

    // Formats a plain value; the plug-in may supply one in place of the number format.
    using DisplayFunc = std::function<void(double plain, std::string& text)>;

    // The initial state: type none, value 0, range 0..1, step 1, precision 0, flags 0, empty
    // texts, linear, unit code 21. Slots that are never set up keep exactly this.
    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // [main thread] construction only.
    void SetupDouble(const char* name, double defaultValue, double min, double max, double step,
                     const char* label = "", int flags = 0, const char* group = "",
                     const Shape& shape = ShapeLinear(), int unitCode = kDefaultUnitCode,
                     DisplayFunc displayFunc = nullptr);
    void SetupInt(const char* name, int defaultValue, int min, int max, const char* label = "",
                  int flags = 0, const char* group = "");
    void AddValueText(double value, const char* text);
    // Names a slot that carries a meter value. Type, range, shape and value stay as they are;
    // hosts may list it but neither show it as a control nor automate it.
    void SetupMeter(const char* name);

    // [any thread] the plain value; Set constrains before it stores.
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    double PlainValue() const { return Value(); }
    void Set(double plain) { mValue.store(Constrain(plain), std::memory_order_relaxed); }
    double GetNormalized() const { return ToNormalized(Value()); }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }

    // Stepped: nearest whole step (halves away from zero); then clamped. NaN passes unchanged.
    double Constrain(double plain) const;
    // Plain -> 0..1 and back through the shape; inputs outside the range are clamped first.
    double ToNormalized(double plain) const;
    double FromNormalized(double normalized) const;

    double GetDefault(bool normalized = false) const {
        return normalized ? ToNormalized(mDefault) : mDefault;
    }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetStep() const { return mStep; }
    // 0 for a continuous double; max - min for every other type.
    int GetStepCount() const;
    int GetPrecision() const { return mPrecision; }
    EParamType Type() const { return mType; }
    int GetFlags() const { return mFlags; }
    bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    bool GetIsMeter() const { return (mFlags & kFlagMeter) != 0; }
    const std::string& GetName() const { return mName; }
    const std::string& GetLabel() const { return mLabel; }
    const std::string& GetGroup() const { return mGroup; }
    int GetUnitCode() const { return mUnitCode; }
    const Shape& GetShape() const { return mShape; }
    int NDisplayTexts() const { return static_cast<int>(mValueTexts.size()); }

    // The text a host or editor shows for a plain value: its value text if one matches,
    // else the display function, else the number with the step's precision. No label.
    std::string DisplayText(double plain) const;
    std::string DisplayText() const { return DisplayText(Value()); }
    // Reads a display text back: a value text first, else a number. False when neither fits.
    // The result is not constrained.
    bool ParseDisplayText(std::string_view text, double& plain) const;

private:
    void SetRange(double defaultValue, double min, double max, double step);

    std::atomic<double> mValue{0.0};
    EParamType mType = kTypeNone;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    double mDefault = 0.0;
    int mPrecision = 0;
    int mFlags = 0;
    int mUnitCode = kDefaultUnitCode;
    std::string mName;
    std::string mLabel;
    std::string mGroup;
    Shape mShape = ShapeLinear();
    DisplayFunc mDisplayFunc;
    std::vector<std::pair<double, std::string>> mValueTexts;
};

}  // namespace duvant
