// IParam set-up, constraining, shapes and display texts.
#include "framework/core/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace duvant {

namespace {

double ClampUnit(double n) {
    if (n < 0.0) return 0.0;
    if (n > 1.0) return 1.0;
    return n;
}

// Decimal places of a step: multiply by 10 until it is whole, at most 6 times.
int PrecisionOfStep(double step) {
    int precision = 0;
    double s = std::fabs(step);
    while (precision < 6 && std::fabs(s - std::round(s)) > 1e-9 * std::max(1.0, s)) {
        s *= 10.0;
        ++precision;
    }
    return precision;
}

std::string_view Trim(std::string_view text) {
    const auto notSpace = [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; };
    while (!text.empty() && !notSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && !notSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

double IParam::Shape::ToNormalized(double plain, double min, double max) const {
    const double linear = (plain - min) / (max - min);
    if (mKind == kPowCurve) return std::pow(linear, 1.0 / mExponent);
    return linear;
}

double IParam::Shape::FromNormalized(double normalized, double min, double max) const {
    if (mKind == kPowCurve) return min + (max - min) * std::pow(normalized, mExponent);
    return min + normalized * (max - min);
}

void IParam::SetRange(double defaultValue, double min, double max, double step) {
    mMin = min;
    mMax = max < min + step ? min + step : max;
    mStep = step;
    mDefault = Constrain(defaultValue);
    mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::SetupDouble(const char* name, double defaultValue, double min, double max,
                         double step, const char* label, int flags, const char* group,
                         const Shape& shape, int unitCode, DisplayFunc displayFunc) {
    mType = kTypeDouble;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mFlags = flags;
    mShape = shape;
    mUnitCode = unitCode;
    mDisplayFunc = std::move(displayFunc);
    mPrecision = PrecisionOfStep(step);
    SetRange(defaultValue, min, max, step);
}

void IParam::SetupInt(const char* name, int defaultValue, int min, int max, const char* label,
                      int flags, const char* group) {
    mType = kTypeInt;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mFlags = flags | kFlagStepped;
    mShape = ShapeLinear();
    mUnitCode = kDefaultUnitCode;
    mDisplayFunc = nullptr;
    mPrecision = 0;
    SetRange(defaultValue, min, max, 1.0);
}

void IParam::AddValueText(double value, const char* text) {
    mValueTexts.emplace_back(value, text ? text : "");
}

void IParam::SetupMeter(const char* name) {
    mName = name ? name : "";
    mFlags |= kFlagCannotAutomate | kFlagMeter;
}

double IParam::Constrain(double plain) const {
    double v = plain;
    if (GetStepped() && mStep > 0.0) v = std::round(v / mStep) * mStep;
    // Written so that NaN fails both tests and passes through.
    if (v < mMin) v = mMin;
    else if (v > mMax) v = mMax;
    return v;
}

double IParam::ToNormalized(double plain) const {
    double v = plain;
    if (v < mMin) v = mMin;
    else if (v > mMax) v = mMax;
    return ClampUnit(mShape.ToNormalized(v, mMin, mMax));
}

double IParam::FromNormalized(double normalized) const {
    return mShape.FromNormalized(ClampUnit(normalized), mMin, mMax);
}

int IParam::GetStepCount() const {
    if (mType == kTypeDouble) return 0;
    return static_cast<int>(std::lround(mMax - mMin));
}

std::string IParam::DisplayText(double plain) const {
    for (const auto& [value, text] : mValueTexts)
        if (value == plain) return text;
    std::string out;
    if (mDisplayFunc) {
        mDisplayFunc(plain, out);
        return out;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", mPrecision, plain);
    out = buf;
    // "-0.0" reads as a sign on nothing; show the zero plainly.
    if (out.size() > 1 && out[0] == '-' && out.find_first_of("123456789") == std::string::npos)
        out.erase(0, 1);
    return out;
}

bool IParam::ParseDisplayText(std::string_view text, double& plain) const {
    const std::string_view trimmed = Trim(text);
    for (const auto& [value, valueText] : mValueTexts) {
        if (trimmed == valueText) {
            plain = value;
            return true;
        }
    }
    const std::string copy(trimmed);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || !std::isfinite(v)) return false;
    const std::string_view rest = Trim(std::string_view(end));
    if (!rest.empty() && rest != mLabel) return false;
    plain = v;
    return true;
}

}  // namespace duvant
