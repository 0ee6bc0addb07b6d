// IParam: initial state, set-up, shapes, constraining and display texts.
#include "framework/core/IParam.h"

#include "Tolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duvant {
namespace {

TEST(IParam, NeverSetUpKeepsTheInitialState) {
    const IParam p;
    EXPECT_EQ(p.Type(), IParam::kTypeNone);
    EXPECT_EQ(p.Value(), 0.0);
    EXPECT_EQ(p.GetMin(), 0.0);
    EXPECT_EQ(p.GetMax(), 1.0);
    EXPECT_EQ(p.GetStep(), 1.0);
    EXPECT_EQ(p.GetDefault(), 0.0);
    EXPECT_EQ(p.GetPrecision(), 0);
    EXPECT_EQ(p.GetFlags(), 0);
    EXPECT_EQ(p.GetName(), "");
    EXPECT_EQ(p.GetLabel(), "");
    EXPECT_EQ(p.GetGroup(), "");
    EXPECT_EQ(p.GetShape().GetKind(), IParam::Shape::kLinear);
    EXPECT_EQ(p.GetUnitCode(), 21);
    EXPECT_EQ(p.NDisplayTexts(), 0);
    EXPECT_EQ(p.GetStepCount(), 1);
    EXPECT_EQ(p.ToNormalized(0.75), 0.75);  // 0..1 maps one to one
}

TEST(IParam, SetupMeterNamesTheSlotAndKeepsItsRangeAndValue) {
    IParam p;
    p.SetupMeter("Meter Int");
    EXPECT_EQ(p.GetName(), "Meter Int");
    EXPECT_TRUE(p.GetIsMeter());
    EXPECT_FALSE(p.GetCanAutomate());
    EXPECT_EQ(p.Type(), IParam::kTypeNone);
    EXPECT_EQ(p.Value(), 0.0);
    EXPECT_EQ(p.GetMin(), 0.0);
    EXPECT_EQ(p.GetMax(), 1.0);
    EXPECT_FALSE(p.GetStepped());
    EXPECT_EQ(p.ToNormalized(0.75), 0.75);  // the needle hand-over still maps one to one
    p.Set(0.3);
    EXPECT_EQ(p.Value(), 0.3);
}

TEST(IParam, SetupDoubleStoresTheRangeAndClampedDefault) {
    IParam p;
    p.SetupDouble("Ratio Int", 40.0, 1.0, 20.0, 0.1, ":1", 0, "", IParam::ShapePowCurve(1.5));
    EXPECT_EQ(p.Type(), IParam::kTypeDouble);
    EXPECT_EQ(p.GetName(), "Ratio Int");
    EXPECT_EQ(p.GetLabel(), ":1");
    EXPECT_EQ(p.GetDefault(), 20.0);
    EXPECT_EQ(p.Value(), 20.0);
    EXPECT_EQ(p.GetStepCount(), 0);
    EXPECT_EQ(p.GetShape().GetKind(), IParam::Shape::kPowCurve);
    EXPECT_EQ(p.GetShape().GetExponent(), 1.5);

    IParam narrow;  // a maximum below min + step is raised to it
    narrow.SetupDouble("n", 0.0, 0.0, 0.05, 0.1);
    EXPECT_DOUBLE_EQ(narrow.GetMax(), 0.1);
}

TEST(IParam, SetupIntIsSteppedLinearAndInteger) {
    IParam p;
    p.SetupInt("Power", 1, 0, 1);
    EXPECT_EQ(p.Type(), IParam::kTypeInt);
    EXPECT_TRUE(p.GetStepped());
    EXPECT_EQ(p.GetFlags(), IParam::kFlagStepped);
    EXPECT_EQ(p.GetStep(), 1.0);
    EXPECT_EQ(p.GetUnitCode(), 21);
    EXPECT_EQ(p.GetStepCount(), 1);
    EXPECT_EQ(p.Value(), 1.0);
}

TEST(IParam, ShapesMapPlainToNormalisedAndBack) {
    struct Case {
        const char* what;
        double min, max, exponent, normalized;
        const char* plain;  // to the digits given
    };
    // exponent 0 stands for the linear shape
    const Case cases[] = {
        {"linear threshold at half travel", -20, 10, 0, 0.5, "-5"},
        {"ratio at half travel", 1, 20, 1.5, 0.5, "7.7175"},
        {"attack at half travel", 0.1, 50, 1.5, 0.5, "17.742"},
        {"release at half travel", 0.05, 2, 1.75, 0.5, "0.6297"},
        {"HPF at a quarter", 20, 750, 2.0, 0.25, "65.625"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IParam p;
        if (c.exponent == 0)
            p.SetupDouble("p", c.min, c.min, c.max, 0.1);
        else
            p.SetupDouble("p", c.min, c.min, c.max, 0.1, "", 0, "", IParam::ShapePowCurve(c.exponent));
        const double plain = p.FromNormalized(c.normalized);
        EXPECT_TRUE(test::AgreesToDigits(plain, c.plain));
        EXPECT_NEAR(p.ToNormalized(plain), c.normalized, 1e-12);
    }
    IParam hpf;
    hpf.SetupDouble("HPF", 20, 20, 750, 1, "Hz", 0, "", IParam::ShapePowCurve(2.0));
    EXPECT_EQ(hpf.FromNormalized(0.25), 65.625);
    EXPECT_EQ(hpf.GetDefault(true), 0.0);
    EXPECT_EQ(hpf.ToNormalized(1e9), 1.0);   // outside the range: clamped first
    EXPECT_EQ(hpf.FromNormalized(-3.0), 20.0);
}

TEST(IParam, DefaultsSitWhereTheShapesPutThem) {
    IParam ratio, attack, release;
    ratio.SetupDouble("r", 4, 1, 20, 0.1, "", 0, "", IParam::ShapePowCurve(1.5));
    attack.SetupDouble("a", 10, 0.1, 50, 0.1, "", 0, "", IParam::ShapePowCurve(1.5));
    release.SetupDouble("s", 0.1, 0.05, 2, 0.01, "", 0, "", IParam::ShapePowCurve(1.75));
    EXPECT_DIGITS(ratio.GetDefault(true), 0.2921);
    EXPECT_DIGITS(attack.GetDefault(true), 0.3402);
    EXPECT_DIGITS(release.GetDefault(true), 0.1233);
}

TEST(IParam, ConstrainSnapsSteppedValuesThenClamps) {
    IParam sw, wide, ratio;
    sw.SetupInt("sw", 0, 0, 1);
    wide.SetupInt("wide", 0, -3, 3);
    ratio.SetupDouble("ratio", 4, 1, 20, 0.1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        const IParam* p;
        double in, out;
    };
    const Case cases[] = {
        {"0.6 rounds to 1", &sw, 0.6, 1.0},
        {"0.5 rounds away from zero", &sw, 0.5, 1.0},
        {"0.49 rounds to 0", &sw, 0.49, 0.0},
        {"1.5 rounds to 2, then clamps to 1", &sw, 1.5, 1.0},
        {"-0.5 rounds away from zero", &wide, -0.5, -1.0},
        {"2.5 rounds away from zero", &wide, 2.5, 3.0},
        {"-7 clamps", &wide, -7.0, -3.0},
        {"double keeps values between steps", &ratio, 3.14, 3.14},
        {"double clamps above", &ratio, 25.0, 20.0},
        {"double clamps infinity", &ratio, -INFINITY, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.p->Constrain(c.in), c.out);
    }
    EXPECT_TRUE(std::isnan(sw.Constrain(nan)));
    EXPECT_TRUE(std::isnan(ratio.Constrain(nan)));
    sw.Set(0.6);
    EXPECT_EQ(sw.Value(), 1.0);
    sw.SetNormalized(0.2);
    EXPECT_EQ(sw.Value(), 0.0);
}

TEST(IParam, DisplayTextUsesTheStepsPrecisionOrTheValueText) {
    IParam threshold, release, mix, hpf, power, oversampling;
    threshold.SetupDouble("t", 10, -20, 10, 0.1, "dB");
    release.SetupDouble("r", 0.1, 0.05, 2, 0.01, "sec");
    mix.SetupDouble("m", 100, 0, 100, 1, "%");
    hpf.SetupDouble("h", 20, 20, 750, 1, "Hz");
    power.SetupInt("p", 1, 0, 1);
    oversampling.SetupInt("o", 0, 0, 1);
    oversampling.AddValueText(0, "Oversampling Off");
    oversampling.AddValueText(1, "Oversampling On");
    struct Case {
        const char* what;
        const IParam* p;
        int precision;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"threshold", &threshold, 1, -12.34, "-12.3"},
        {"threshold near zero", &threshold, 1, -0.04, "0.0"},
        {"release", &release, 2, 0.1, "0.10"},
        {"mix", &mix, 0, 99.6, "100"},
        {"hpf", &hpf, 0, 20, "20"},
        {"power", &power, 0, 1, "1"},
        {"oversampling off", &oversampling, 0, 0, "Oversampling Off"},
        {"oversampling on", &oversampling, 0, 1, "Oversampling On"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.p->GetPrecision(), c.precision);
        EXPECT_EQ(c.p->DisplayText(c.value), c.text);
    }
    EXPECT_EQ(oversampling.DisplayText(), "Oversampling Off");

    IParam custom;
    custom.SetupDouble("c", 0, 0, 1, 0.1, "", 0, "", IParam::ShapeLinear(), 21,
                       [](double v, std::string& s) { s = v > 0.5 ? "high" : "low"; });
    EXPECT_EQ(custom.DisplayText(0.9), "high");
}

TEST(IParam, ParseDisplayTextReadsValueTextsAndNumbers) {
    IParam threshold, oversampling;
    threshold.SetupDouble("t", 10, -20, 10, 0.1, "dB");
    oversampling.SetupInt("o", 0, 0, 1);
    oversampling.AddValueText(1, "Oversampling On");
    double v = 0;
    EXPECT_TRUE(oversampling.ParseDisplayText("Oversampling On", v));
    EXPECT_EQ(v, 1.0);
    EXPECT_TRUE(threshold.ParseDisplayText(" -3.5 dB ", v));
    EXPECT_EQ(v, -3.5);
    EXPECT_TRUE(threshold.ParseDisplayText("99", v));  // not constrained here
    EXPECT_EQ(v, 99.0);
    for (const char* bad : {"", "loud", "3 Hz", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(threshold.ParseDisplayText(bad, v));
    }
}

}  // namespace
}  // namespace duvant
