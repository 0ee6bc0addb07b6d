// The DUVANT configuration record and its parameter table, as data.
#pragma once

#include "framework/core/IPluginBase.h"
#include "framework/core/PluginConfig.h"
#include "plugin/ParamIndex.h"

namespace duvant {

PluginConfig MakePluginConfig();

// One declared parameter. exponent 0 means the linear shape, otherwise a power curve.
struct ParamRow {
    ParamIndex index;
    const char* name;
    bool isInt;  // SetupInt (stepped, integer); otherwise SetupDouble
    double defaultValue, min, max, step;
    const char* label;
    double exponent;
};

// In set-up order: 0..13, the two HPFs, 14..21, then Oversampling. 25 and 26 are not declared.
extern const ParamRow kParamTable[25];

// The two meter slots keep their initial range and value; they only get a name for hosts.
struct MeterRow {
    ParamIndex index;
    const char* name;
};
extern const MeterRow kMeterTable[2];

// Declares every row of kParamTable, then Oversampling's two display texts, then names the
// meter slots.
void SetupParams(IPluginBase& plugin);

}  // namespace duvant
