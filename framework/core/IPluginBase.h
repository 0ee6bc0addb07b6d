// IPluginBase: the plug-in's description (names, ids, version, layouts, editor size) and its
// parameter objects.
#pragma once

#include "framework/core/ChannelLayouts.h"
#include "framework/core/IParam.h"
#include "framework/core/PluginConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace duvant {

class IPluginBase {
public:
    // Creates config.paramCount parameters in their initial state and config.presetCount
    // preset slots named "empty"; parses ioLayouts; orders each editor min/max pair.
    IPluginBase(const InstanceInfo& info, const PluginConfig& config);
    virtual ~IPluginBase();
    IPluginBase(const IPluginBase&) = delete;
    IPluginBase& operator=(const IPluginBase&) = delete;

    int NParams() const { return mNParams; }
    // nullptr outside 0..NParams()-1.
    IParam* GetParam(int paramIdx);
    const IParam* GetParam(int paramIdx) const;

    const std::string& GetPluginName() const { return mConfig.pluginName; }
    const std::string& GetProductName() const { return mConfig.productName; }
    const std::string& GetMakerName() const { return mConfig.makerName; }
    const std::string& GetBundleId() const { return mConfig.bundleId; }
    int32_t GetPluginVersion() const { return mConfig.versionCode; }
    std::string GetPluginVersionString() const;  // "v1.0.0"
    int32_t GetUniqueID() const { return mConfig.pluginId; }
    int32_t GetMfrID() const { return mConfig.makerId; }
    int32_t GetPluginType() const { return mConfig.pluginType; }
    bool DoesMIDIIn() const { return mConfig.midiIn; }
    bool DoesMIDIOut() const { return mConfig.midiOut; }
    bool DoesMPE() const { return mConfig.midiPolyExpression; }
    bool DoesStateChunks() const { return mConfig.stateChunks; }
    bool HasUI() const { return mConfig.hasEditor; }
    bool GetHostResizeEnabled() const { return mConfig.hostResize; }

    int NPresets() const { return static_cast<int>(mPresetNames.size()); }
    // "" outside 0..NPresets()-1.
    const std::string& GetPresetName(int presetIdx) const;

    const std::string& GetChannelIOString() const { return mConfig.ioLayouts; }
    const std::vector<ChannelIOConfig>& GetChannelIOConfigs() const { return mIOConfigs; }

    int GetEditorWidth() const { return mConfig.editorWidth; }
    int GetEditorHeight() const { return mConfig.editorHeight; }
    int GetMinEditorWidth() const { return mConfig.editorMinWidth; }
    int GetMaxEditorWidth() const { return mConfig.editorMaxWidth; }
    int GetMinEditorHeight() const { return mConfig.editorMinHeight; }
    int GetMaxEditorHeight() const { return mConfig.editorMaxHeight; }

private:
    PluginConfig mConfig;
    int mNParams = 0;
    std::unique_ptr<IParam[]> mParams;
    std::vector<std::string> mPresetNames;
    std::vector<ChannelIOConfig> mIOConfigs;
};

}  // namespace duvant
