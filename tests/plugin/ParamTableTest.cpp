// The configuration and parameter table as hosts see them, and the parameter mapping.
#include "PluginHarness.h"
#include "Tolerance.h"

#include "plugin/ParamMapping.h"
#include "plugin/PluginConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duvant::test {
namespace {

TEST(PluginConfig, DescribesDuvant) {
    const DUVANT p{InstanceInfo{}};
    EXPECT_EQ(p.GetPluginName(), "DUVANT");
    EXPECT_EQ(p.GetProductName(), "DUVANT");
    EXPECT_EQ(p.GetMakerName(), "Zephirokantwell");
    EXPECT_EQ(p.GetPluginVersionString(), "v1.0.0");
    EXPECT_EQ(p.GetUniqueID(), 0x44565431);  // DVT1
    EXPECT_EQ(p.GetMfrID(), 0x5A706B77);     // Zpkw
    EXPECT_EQ(p.NParams(), 27);
    EXPECT_EQ(p.NPresets(), 1);
    EXPECT_TRUE(p.DoesStateChunks());
    EXPECT_FALSE(p.DoesMIDIIn());
    EXPECT_EQ(p.GetChannelIOConfigs().size(), 8u);
    EXPECT_EQ(p.NInChannels(), 4);
    EXPECT_EQ(p.NOutChannels(), 2);
    EXPECT_EQ(p.GetEditorWidth(), 998);
    EXPECT_EQ(p.GetEditorHeight(), 386);
    EXPECT_EQ(p.GetMinEditorWidth(), 499);
    EXPECT_EQ(p.GetMaxEditorHeight(), 772);
    EXPECT_EQ(p.GetLatency(), 0);
    EXPECT_EQ(p.GetSampleRate(), 48000.0);
}

TEST(ParamTable, EveryParameterAsHostsSeeIt) {
    struct Row {
        int idx;
        const char* name;
        IParam::EParamType type;
        double def, min, max, step;
        const char* label;
        double exponent;  // 0: linear
        int precision, stepCount;
    };
    const auto D = IParam::kTypeDouble;
    const auto I = IParam::kTypeInt;
    const Row rows[] = {
        {kThresholdInt, "Threshold Int", D, 10, -20, 10, 0.1, "dB", 0, 1, 0},
        {kThresholdIntExt, "Threshold Int/Ext", D, 10, -20, 10, 0.1, "dB", 0, 1, 0},
        {kRatioInt, "Ratio Int", D, 4, 1, 20, 0.1, ":1", 1.5, 1, 0},
        {kRatioIntExt, "Ratio Int/Ext", D, 4, 1, 20, 0.1, ":1", 1.5, 1, 0},
        {kAttackInt, "Attack Int", D, 10, 0.1, 50, 0.1, "ms", 1.5, 1, 0},
        {kAttackIntExt, "Attack Int/Ext", D, 10, 0.1, 50, 0.1, "ms", 1.5, 1, 0},
        {kReleaseInt, "Release Int", D, 0.1, 0.05, 2, 0.01, "sec", 1.75, 2, 0},
        {kReleaseIntExt, "Release Int/Ext", D, 0.1, 0.05, 2, 0.01, "sec", 1.75, 2, 0},
        {kMakeUpInt, "Make-Up Int", D, 0, -15, 15, 0.1, "dB", 0, 1, 0},
        {kMakeUpIntExt, "Make-Up Int/Ext", D, 0, -15, 15, 0.1, "dB", 0, 1, 0},
        {kInputInt, "Input Int", D, 0, -15, 15, 0.1, "dB", 0, 1, 0},
        {kInputIntExt, "Input Int/Ext", D, 0, -15, 15, 0.1, "dB", 0, 1, 0},
        {kMixInt, "Mix Int", D, 100, 0, 100, 1, "%", 0, 0, 0},
        {kMixIntExt, "Mix Int/Ext", D, 100, 0, 100, 1, "%", 0, 0, 0},
        {kPower, "Power", I, 1, 0, 1, 1, "", 0, 0, 1},
        {kExternalSidechain, "External Sidechain", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kVcaInternal, "VCA Internal", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kFetInternal, "FET Internal", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kOptoInternal, "Opto Internal", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kVcaIntExt, "VCA Int/Ext", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kFetIntExt, "FET Int/Ext", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kOptoIntExt, "Opto Int/Ext", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kHpfInt, "HPF Int", D, 20, 20, 750, 1, "Hz", 2.0, 0, 0},
        {kHpfIntExt, "HPF Int/Ext", D, 20, 20, 750, 1, "Hz", 2.0, 0, 0},
        {kOversampling, "Oversampling", I, 0, 0, 1, 1, "", 0, 0, 1},
        {kMeterInt, "Meter Int", IParam::kTypeNone, 0, 0, 1, 1, "", 0, 0, 1},
        {kMeterIntExt, "Meter Int/Ext", IParam::kTypeNone, 0, 0, 1, 1, "", 0, 0, 1},
    };
    const DUVANT p{InstanceInfo{}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.idx);
        const IParam* param = p.GetParam(r.idx);
        EXPECT_EQ(param->GetName(), r.name);
        EXPECT_EQ(param->Type(), r.type);
        EXPECT_EQ(param->GetDefault(), r.def);
        EXPECT_EQ(param->Value(), r.def);
        EXPECT_EQ(param->GetMin(), r.min);
        EXPECT_EQ(param->GetMax(), r.max);
        EXPECT_EQ(param->GetStep(), r.step);
        EXPECT_EQ(param->GetLabel(), r.label);
        EXPECT_EQ(param->GetGroup(), "");
        EXPECT_EQ(param->GetUnitCode(), 21);
        EXPECT_EQ(param->GetStepped(), r.type == I);
        EXPECT_EQ(param->GetShape().GetKind(), r.exponent == 0 ? IParam::Shape::kLinear : IParam::Shape::kPowCurve);
        if (r.exponent != 0) {
            EXPECT_EQ(param->GetShape().GetExponent(), r.exponent);
        }
        EXPECT_EQ(param->GetPrecision(), r.precision);
        EXPECT_EQ(param->GetStepCount(), r.stepCount);
        EXPECT_EQ(param->NDisplayTexts(), r.idx == kOversampling ? 2 : 0);
        // Only the two meter slots are read-only outputs.
        const bool meter = r.idx == kMeterInt || r.idx == kMeterIntExt;
        EXPECT_EQ(param->GetIsMeter(), meter);
        EXPECT_EQ(param->GetCanAutomate(), !meter);
    }
}

TEST(ParamTable, DisplayTextsAndHostValues) {
    Harness h;
    const IParam* os = h.plug.GetParam(kOversampling);
    EXPECT_EQ(os->DisplayText(0), "Oversampling Off");
    EXPECT_EQ(os->DisplayText(1), "Oversampling On");
    EXPECT_EQ(h.plug.GetParam(kReleaseInt)->DisplayText(), "0.10");
    EXPECT_EQ(h.plug.GetParam(kThresholdInt)->DisplayText(), "10.0");
    EXPECT_EQ(h.plug.GetParam(kMixInt)->DisplayText(), "100");

    h.Set(kRatioInt, 3.14);  // double parameters keep values between steps
    EXPECT_EQ(h.plug.GetParam(kRatioInt)->Value(), 3.14);
    h.Set(kPower, 0.6);      // stepped ones snap, then clamp
    EXPECT_EQ(h.plug.GetParam(kPower)->Value(), 1.0);
    h.plug.SetParameterNormalized(kHpfInt, 0.25);
    EXPECT_EQ(h.plug.GetParam(kHpfInt)->Value(), 65.625);
    EXPECT_EQ(h.plug.hpfHzInt.load(), 65.625);
}

// What OnParamChange stores for each index, through the host entry.
TEST(ParamMapping, EachIndexSetsItsMembers) {
    struct Case {
        const char* what;
        int idx;
        double plain;
        const std::atomic<double>& (*member)(const DUVANT&);
        double expected;
    };
#define MEMBER(m) [](const DUVANT& d) -> const std::atomic<double>& { return d.m; }
    const Case cases[] = {
        {"threshold bottom", kThresholdInt, -20, MEMBER(thresholdDbInt), -50},
        {"threshold top", kThresholdIntExt, 10, MEMBER(thresholdDbIntExt), 0},
        {"threshold middle", kThresholdInt, -5, MEMBER(thresholdDbInt), -25},
        {"ratio", kRatioIntExt, 7.5, MEMBER(ratioIntExt), 7.5},
        {"attack 0.1 is 1 ms", kAttackInt, 0.1, MEMBER(attackMsInt), 1.0},
        {"attack 10 is 100 ms", kAttackIntExt, 10, MEMBER(attackMsIntExt), 100.0},
        {"release 2 s is 4000 ms", kReleaseInt, 2, MEMBER(releaseMsInt), 4000.0},
        {"release default", kReleaseIntExt, 0.1, MEMBER(releaseMsIntExt), 200.0},
        {"make-up 0 dB", kMakeUpInt, 0, MEMBER(makeUpGainInt), 1.0},
        {"input 0 dB", kInputIntExt, 0, MEMBER(inputGainIntExt), 1.0},
        {"mix 0", kMixInt, 0, MEMBER(mixInt), 0.0},
        {"mix 100", kMixIntExt, 100, MEMBER(mixIntExt), 1.0},
        {"hpf", kHpfIntExt, 300, MEMBER(hpfHzIntExt), 300.0},
    };
#undef MEMBER
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.Set(c.idx, c.plain);
        EXPECT_EQ(c.member(h.plug).load(), c.expected);
    }
    Harness h;
    h.Set(kMakeUpInt, -15);
    h.Set(kInputInt, 15);
    EXPECT_DIGITS(h.plug.makeUpGainInt.load(), 0.1778279410);
    EXPECT_DIGITS(h.plug.inputGainInt.load(), 5.6234132519);
    EXPECT_EQ(h.plug.thresholdMapInt.value, 10.0);  // the record keeps its inputs
    EXPECT_EQ(h.plug.thresholdMapInt.toLow, -50.0);
}

TEST(ParamMapping, DefaultsAfterTheInitialPass) {
    Harness h;
    const DUVANT& d = h.plug;
    EXPECT_EQ(d.thresholdDbInt.load(), 0.0);
    EXPECT_EQ(d.thresholdDbIntExt.load(), 0.0);
    EXPECT_EQ(d.ratioInt.load(), 4.0);
    EXPECT_EQ(d.attackMsInt.load(), 100.0);
    EXPECT_EQ(d.releaseMsIntExt.load(), 200.0);
    EXPECT_EQ(d.mixIntExt.load(), 1.0);
    EXPECT_EQ(d.powerOn.load(), 1);
    EXPECT_EQ(d.externalSidechainOn.load(), 0);
    EXPECT_EQ(d.vcaInt.load() + d.fetInt.load() + d.optoInt.load(), 0);
    EXPECT_EQ(d.hpfHzInt.load(), 20.0);
    EXPECT_EQ(d.oversamplingFactor.load(), 0.0);
    EXPECT_EQ(d.oversamplingLatency.load(), 0);
    EXPECT_EQ(d.kneeMapInt.mapped, 0.0);
    EXPECT_EQ(d.kneeMapIntExt.mapped, 0.0);
}

TEST(ParamMapping, SwitchesStoreTheirContributions) {
    Harness h;
    h.SetCode(true, 15);  // FET and Opto, no VCA
    EXPECT_EQ(h.plug.vcaInt.load(), 0);
    EXPECT_EQ(h.plug.fetInt.load(), 5);
    EXPECT_EQ(h.plug.optoInt.load(), 10);
    h.SetCode(false, 1);
    EXPECT_EQ(h.plug.vcaIntExt.load() + h.plug.fetIntExt.load() + h.plug.optoIntExt.load(), 1);

    h.Set(kOversampling, 1);
    EXPECT_EQ(h.plug.oversamplingFactor.load(), 2.0);
    EXPECT_EQ(h.plug.oversamplingLatency.load(), 64);
    h.Set(kOversampling, 0);
    EXPECT_EQ(h.plug.oversamplingFactor.load(), 0.0);
    EXPECT_EQ(h.plug.oversamplingLatency.load(), 0);

    h.Set(kPower, 0);
    h.Set(kExternalSidechain, 1);
    EXPECT_EQ(h.plug.powerOn.load(), 0);
    EXPECT_EQ(h.plug.externalSidechainOn.load(), 1);
}

TEST(ParamMapping, SwitchValuesTruncateTowardZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        int32_t t;
    };
    const Case cases[] = {{0.5, 0}, {1.5, 1}, {-0.7, 0}, {2.0, 2}, {nan, kSwitchInvalid},
                          {1e10, kSwitchInvalid}, {-1e10, kSwitchInvalid}, {INFINITY, kSwitchInvalid}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(TruncateSwitch(c.v), c.t);
    }
}

TEST(ParamMapping, MeterSlotsAndUnknownIndexesChangeNothing) {
    Harness h;
    h.SetCode(true, 16);
    h.plug.OnParamChange(kMeterInt);
    h.plug.OnParamChange(kMeterIntExt);
    h.plug.OnParamChange(27);
    h.plug.OnParamChange(-1);
    EXPECT_EQ(h.plug.vcaInt.load() + h.plug.fetInt.load() + h.plug.optoInt.load(), 16);
    EXPECT_EQ(h.plug.GetParam(kMeterInt)->Value(), 0.0);
}

TEST(CharacterCode, PreGainAndKneeConstants) {
    struct Case {
        int code;
        bool pre;
        const char* p;  // pow(10, exponent) to all its digits
        double h, x;
    };
    const Case cases[] = {
        {1, false, "1", 1.0, 0.0},
        {5, true, "1.2589254117941673", 0.8, 0.0},
        {6, true, "1.7782794100389228", 0.8, 0.0},
        {10, false, "1", 0.9, 0.3},
        {11, true, "1.333521432163324", 1.0, 0.3},
        {15, true, "1.8836490894898006", 0.8, 0.3},
        {16, true, "2.2387211385683394", 1.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const CharacterConstants k = CharacterConstantsOf(c.code);
        EXPECT_EQ(k.usePreGain, c.pre);
        if (c.pre) {
            EXPECT_EQ(std::pow(10.0, k.preGainExp), std::strtod(c.p, nullptr));
        }
        EXPECT_EQ(k.kneeAtRatio1, c.h);
        EXPECT_EQ(k.kneeAtRatio20, c.x);
    }
    LinearRangeMap m;
    SetKneeMap(m, 4.0, 1);
    EXPECT_EQ(m.mapped, 0.8421052631578947);
    SetKneeMap(m, 4.0, 10);
    EXPECT_EQ(m.mapped, 0.8052631578947369);
    SetKneeMap(m, 20.0, 1);
    EXPECT_EQ(m.mapped, 0.0);  // a hard knee
    SetKneeMap(m, 1.0, 16);
    EXPECT_EQ(m.mapped, 1.0);
    SetKneeMap(m, 20.0, 16);
    EXPECT_NEAR(m.mapped, 0.1, 1e-16);
}

}  // namespace
}  // namespace duvant::test
