// DUVANT's configuration values and parameter table.
#include "plugin/PluginConfig.h"

namespace duvant {

PluginConfig MakePluginConfig() {
    PluginConfig c;
    c.paramCount = kParamCount;
    c.presetCount = 1;
    c.ioLayouts = "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2";
    c.pluginName = "DUVANT";
    c.productName = "DUVANT";
    c.makerName = "Zephirokantwell";
    c.versionCode = 0x00010000;
    c.pluginId = FourCharCode("DVT1");
    c.makerId = FourCharCode("Zpkw");
    c.initialLatency = 0;
    c.midiIn = false;
    c.midiOut = false;
    c.midiPolyExpression = false;
    c.stateChunks = true;
    c.pluginType = 0;
    c.hasEditor = true;
    c.editorWidth = 998;
    c.editorHeight = 386;
    c.editorMinWidth = 499;
    c.editorMaxWidth = 1996;
    c.editorMinHeight = 193;
    c.editorMaxHeight = 772;
    c.hostResize = false;
    c.bundleId = "";
    return c;
}

// clang-format off
const ParamRow kParamTable[25] = {
    // index               name                  int    default min    max   step  label  exponent
    {kThresholdInt,      "Threshold Int",      false, 10,     -20,   10,   0.1,  "dB",  0},
    {kThresholdIntExt,   "Threshold Int/Ext",  false, 10,     -20,   10,   0.1,  "dB",  0},
    {kRatioInt,          "Ratio Int",          false, 4,      1,     20,   0.1,  ":1",  1.5},
    {kRatioIntExt,       "Ratio Int/Ext",      false, 4,      1,     20,   0.1,  ":1",  1.5},
    {kAttackInt,         "Attack Int",         false, 10,     0.1,   50,   0.1,  "ms",  1.5},
    {kAttackIntExt,      "Attack Int/Ext",     false, 10,     0.1,   50,   0.1,  "ms",  1.5},
    {kReleaseInt,        "Release Int",        false, 0.1,    0.05,  2,    0.01, "sec", 1.75},
    {kReleaseIntExt,     "Release Int/Ext",    false, 0.1,    0.05,  2,    0.01, "sec", 1.75},
    {kMakeUpInt,         "Make-Up Int",        false, 0,      -15,   15,   0.1,  "dB",  0},
    {kMakeUpIntExt,      "Make-Up Int/Ext",    false, 0,      -15,   15,   0.1,  "dB",  0},
    {kInputInt,          "Input Int",          false, 0,      -15,   15,   0.1,  "dB",  0},
    {kInputIntExt,       "Input Int/Ext",      false, 0,      -15,   15,   0.1,  "dB",  0},
    {kMixInt,            "Mix Int",            false, 100,    0,     100,  1,    "%",   0},
    {kMixIntExt,         "Mix Int/Ext",        false, 100,    0,     100,  1,    "%",   0},
    {kHpfInt,            "HPF Int",            false, 20,     20,    750,  1,    "Hz",  2.0},
    {kHpfIntExt,         "HPF Int/Ext",        false, 20,     20,    750,  1,    "Hz",  2.0},
    {kPower,             "Power",              true,  1,      0,     1,    1,    "",    0},
    {kExternalSidechain, "External Sidechain", true,  0,      0,     1,    1,    "",    0},
    {kVcaInternal,       "VCA Internal",       true,  0,      0,     1,    1,    "",    0},
    {kFetInternal,       "FET Internal",       true,  0,      0,     1,    1,    "",    0},
    {kOptoInternal,      "Opto Internal",      true,  0,      0,     1,    1,    "",    0},
    {kVcaIntExt,         "VCA Int/Ext",        true,  0,      0,     1,    1,    "",    0},
    {kFetIntExt,         "FET Int/Ext",        true,  0,      0,     1,    1,    "",    0},
    {kOptoIntExt,        "Opto Int/Ext",       true,  0,      0,     1,    1,    "",    0},
    {kOversampling,      "Oversampling",       true,  0,      0,     1,    1,    "",    0},
};
// clang-format on

const MeterRow kMeterTable[2] = {
    {kMeterInt, "Meter Int"},
    {kMeterIntExt, "Meter Int/Ext"},
};

void SetupParams(IPluginBase& plugin) {
    for (const ParamRow& row : kParamTable) {
        IParam* p = plugin.GetParam(row.index);
        if (row.isInt) {
            p->SetupInt(row.name, static_cast<int>(row.defaultValue), static_cast<int>(row.min),
                        static_cast<int>(row.max), row.label, 0, "");
        } else if (row.exponent == 0) {
            p->SetupDouble(row.name, row.defaultValue, row.min, row.max, row.step, row.label, 0, "",
                           IParam::ShapeLinear(), IParam::kDefaultUnitCode, nullptr);
        } else {
            p->SetupDouble(row.name, row.defaultValue, row.min, row.max, row.step, row.label, 0, "",
                           IParam::ShapePowCurve(row.exponent), IParam::kDefaultUnitCode, nullptr);
        }
    }
    IParam* oversampling = plugin.GetParam(kOversampling);
    oversampling->AddValueText(0, "Oversampling Off");
    oversampling->AddValueText(1, "Oversampling On");
    for (const MeterRow& row : kMeterTable) plugin.GetParam(row.index)->SetupMeter(row.name);
}

}  // namespace duvant
