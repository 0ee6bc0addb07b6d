// DescribeAaxEffect, FillAaxSetup, StemFormatForChannels and the create procedures.
#include "aax/AaxEntry.h"

#include "framework/aax/AaxEffectGUI.h"
#include "framework/aax/AaxExports.h"
#include "framework/aax/IPlugAAX.h"
#include "plugin/DUVANT.h"
#include "plugin/PluginConfig.h"

#include <memory>
#include <new>
#include <string>

namespace duvant {

namespace {

// Entry k goes to the k-th registered configuration, so at most two can be registered.
constexpr AAX_CTypeID kNativeIds[2] = {AaxFourChar("IEF1"), AaxFourChar("IEF2")};
constexpr AAX_CTypeID kAudioSuiteIds[2] = {AaxFourChar("IEA1"), AaxFourChar("IEA2")};

std::string FourCharText(int32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(code) >> (24 - 8 * i));
    return text;
}

// The MIDI node name the records point at; lives as long as the module.
const char* MidiNodeName() {
    static const std::string name = MakePluginConfig().pluginName + " Midi";
    return name.c_str();
}

}  // namespace

AAX_EStemFormat StemFormatForChannels(const ChannelIOConfig& config, int direction, int busIndex) {
    const std::vector<int>& buses = direction == 0 ? config.inputBuses : config.outputBuses;
    if (busIndex < 0 || busIndex >= static_cast<int>(buses.size())) return AAX_eStemFormat_None;
    switch (buses[static_cast<size_t>(busIndex)]) {
        case 1: return 0x00000001;
        case 2: return 0x00010002;
        case 3: return 0x00020003;
        case 4: return 0x000E0004;
        case 5: return 0x00050005;
        case 6: return 0x00060006;
        case 7: return 0x000B0007;
        case 8: return 0x000C0008;
        case 9: return 0x00120009;
        case 10: return 0x000D000A;
        case 16: return 0x00130010;
        default: return AAX_eStemFormat_None;
    }
}

void FillAaxSetup(const ChannelIOConfig& config, AAX_CTypeID nativeId, AAX_CTypeID audioSuiteId,
                  AaxSetupRecord& setup) {
    const PluginConfig plugin = MakePluginConfig();
    setup.mInputStemFormat = StemFormatForChannels(config, 0, 0);
    setup.mOutputStemFormat = StemFormatForChannels(config, 1, 0);
    setup.mNumAuxOutputStems = config.outputBuses.empty() ? 0 : static_cast<int32_t>(config.outputBuses.size()) - 1;
    setup.mManufacturerID = static_cast<AAX_CTypeID>(plugin.makerId);
    setup.mProductID = static_cast<AAX_CTypeID>(plugin.pluginId);
    setup.mPluginID = nativeId;
    setup.mAudiosuiteID = audioSuiteId;
    setup.mCanBypass = true;
    setup.mNeedsInputMIDI = false;
    setup.mInputMIDINodeName = MidiNodeName();
    setup.mInputMIDIChannelMask = 1;
    setup.mNeedsOutputMIDI = false;
    setup.mOutputMIDINodeName = MidiNodeName();
    setup.mOutputMIDIChannelMask = 1;
    setup.mNeedsTransport = true;
    setup.mLatency = 0;
}

AAX_Result DescribeAaxEffect(AAX_ICollection* collection) {
    if (!collection) return AAX_ERROR_NULL_OBJECT;
    AAX_IEffectDescriptor* descriptor = collection->CreateEffectDescriptor();
    if (!descriptor) return AAX_ERROR_NULL_OBJECT;

    const PluginConfig config = MakePluginConfig();
    AAX_Result err = AAX_SUCCESS;

    // Each line of the names text is one title, on the effect and on the package.
    const std::string names = config.productName + "\n" + FourCharText(config.pluginId);
    for (size_t pos = 0;;) {
        const size_t lineBreak = names.find('\n', pos);
        const std::string segment = names.substr(pos, lineBreak == std::string::npos ? std::string::npos : lineBreak - pos);
        if (segment.empty()) break;
        err |= descriptor->AddEffectTitle(segment.c_str());
        collection->AddPackageTitle(segment.c_str());  // not checked
        if (lineBreak == std::string::npos) break;
        pos = lineBreak + 1;
    }

    err |= descriptor->AddEffectCategory(AAX_ePlugInCategory_Dynamics);

    // Layouts with a second input bus are not registered: every registered component takes
    // the side-chain as its side-chain input instead.
    const std::vector<ChannelIOConfig> layouts = ParseChannelLayouts(config.ioLayouts);
    size_t k = 0;
    for (const ChannelIOConfig& layout : layouts) {
        if (layout.inputBuses.size() != 1) continue;
        if (k >= std::size(kNativeIds)) break;  // no type ids left
        AaxSetupRecord setup;
        FillAaxSetup(layout, kNativeIds[k], kAudioSuiteIds[k], setup);
        setup.mWantsSideChain = true;
        err |= DescribeAaxComponent(descriptor, setup);
        if (err != AAX_SUCCESS) ReportAaxAssertion(__FILE__, __LINE__, "err == AAX_SUCCESS", 1);
        ++k;
    }

    err |= descriptor->RegisterCreateCallback(CreateAaxInstance, AAX_eProcPtrID_Create_EffectParameters);
    err |= descriptor->RegisterCreateCallback(CreateAaxEditor, AAX_eProcPtrID_Create_EffectGUI);

    if (err == AAX_SUCCESS) err = collection->RegisterEffect(kAaxEffectId, descriptor);
    if (err != AAX_SUCCESS) ReportAaxAssertion(__FILE__, __LINE__, "err == AAX_SUCCESS", 1);

    collection->SetMakerName(kAaxMakerDisplayName);                            // not checked
    collection->SetPackageRevision(static_cast<uint32_t>(config.versionCode));  // not checked
    return err;
}

IACFUnknown* CreateAaxInstance() {
    try {
        std::unique_ptr<IPlugAPIBase> plugin(CreatePluginInstance(InstanceInfo{}));
        AAX_IEffectParameters* parameters = new IPlugAAX(std::move(plugin));
        return parameters;
    } catch (const std::bad_alloc&) {
        return nullptr;  // no exception reaches the host
    }
}

IACFUnknown* CreateAaxEditor() {
    AAX_IEffectGUI* gui = new (std::nothrow) AAX_CEffectGUI_IPLUG();
    return gui;
}

}  // namespace duvant
