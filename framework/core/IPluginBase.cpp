// IPluginBase construction and lookups.
#include "framework/core/IPluginBase.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace duvant {

IPluginBase::IPluginBase(const InstanceInfo&, const PluginConfig& config)
    : mConfig(config),
      mNParams(std::max(0, config.paramCount)),
      mParams(std::make_unique<IParam[]>(static_cast<size_t>(mNParams))),
      mPresetNames(static_cast<size_t>(std::max(0, config.presetCount)), "empty"),
      mIOConfigs(ParseChannelLayouts(config.ioLayouts)) {
    if (mConfig.editorMinWidth > mConfig.editorMaxWidth)
        std::swap(mConfig.editorMinWidth, mConfig.editorMaxWidth);
    if (mConfig.editorMinHeight > mConfig.editorMaxHeight)
        std::swap(mConfig.editorMinHeight, mConfig.editorMaxHeight);
}

IPluginBase::~IPluginBase() = default;

IParam* IPluginBase::GetParam(int paramIdx) {
    return paramIdx >= 0 && paramIdx < mNParams ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
}

const IParam* IPluginBase::GetParam(int paramIdx) const {
    return paramIdx >= 0 && paramIdx < mNParams ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
}

std::string IPluginBase::GetPluginVersionString() const {
    const uint32_t v = static_cast<uint32_t>(mConfig.versionCode);
    char buf[40];
    std::snprintf(buf, sizeof buf, "v%u.%u.%u", v >> 16, (v >> 8) & 0xFFu, v & 0xFFu);
    return buf;
}

const std::string& IPluginBase::GetPresetName(int presetIdx) const {
    static const std::string kNone;
    return presetIdx >= 0 && presetIdx < NPresets() ? mPresetNames[static_cast<size_t>(presetIdx)] : kNone;
}

}  // namespace duvant
