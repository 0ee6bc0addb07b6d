// The effect description as an AAX host's collection receives it, its failure handling, and
// the per-configuration set-up records.
#include "aax/AaxEntry.h"
#include "framework/aax/AaxExports.h"
#include "AaxTestHost.h"

#include <gtest/gtest.h>

namespace duvant {
namespace {

using aaxtest::RecordingCollection;
using aaxtest::RecordingComponent;
using aaxtest::TestHost;

// Manufacturer and product identifiers, built at compile time by AaxFourChar, that both components
// and every filled setup record must carry.
constexpr AAX_CTypeID kZpkw = AaxFourChar("Zpkw");
constexpr AAX_CTypeID kDvt1 = AaxFourChar("DVT1");

TEST(DescribeAaxEffect, DescribesMonoAndStereoComponentsWithSideChain) {
    RecordingCollection collection;
    // ASSERT stops the test here because every later check reads what the collection recorded
    // during this one call.
    ASSERT_EQ(DescribeAaxEffect(&collection), AAX_SUCCESS);

    const aaxtest::RecordingEffect* effect = collection.Effect();
    // Stops before the dereferences below if the collection holds no effect to inspect.
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(collection.effectId, "com.Zephirokantwell.aax.DUVANT");
    // Titles are compared as an ordered list, long name first. The call log at the end shows each
    // effect title is immediately followed by the matching package title.
    EXPECT_EQ(effect->titles, (std::vector<std::string>{"DUVANT", "DVT1"}));
    EXPECT_EQ(collection.packageTitles, (std::vector<std::string>{"DUVANT", "DVT1"}));
    EXPECT_EQ(effect->categories, std::vector<uint32_t>{2});
    EXPECT_EQ(collection.makerName, "Zephiro Kantwell");
    // 0x00010000 is 65536, which is why the call log below ends with SetPackageRevision 65536.
    EXPECT_EQ(collection.revision, 0x00010000u);
    // Exactly two procedures in this order: index 0 makes the parameters object and index 1 the
    // editor. AaxModuleTest calls them by AAX_eProcPtrID_Create_EffectParameters and
    // AAX_eProcPtrID_Create_EffectGUI, so swapping them would break instance creation there.
    ASSERT_EQ(effect->procs.size(), 2u);
    EXPECT_EQ(effect->procs.at(0), &CreateAaxInstance);
    EXPECT_EQ(effect->procs.at(1), &CreateAaxEditor);

    // One row per component in registration order. components[k] is matched against
    // kComponents[k], so mono must be described before stereo.
    struct Expected {
        const char* what;
        AAX_EStemFormat stem;
        AAX_CTypeID native, audioSuite;
    };
    const Expected kComponents[] = {
        {"mono", 0x00000001, AaxFourChar("IEF1"), AaxFourChar("IEA1")},
        {"stereo", 0x00010002, AaxFourChar("IEF2"), AaxFourChar("IEA2")},
    };
    ASSERT_EQ(effect->components.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        // Labels any failure inside the loop with mono or stereo.
        SCOPED_TRACE(kComponents[k].what);
        const RecordingComponent& c = *effect->components[k];
        // Both layouts have one input, one output and one side-chain input, so the channel layout
        // shows only in the stem format properties.
        EXPECT_EQ(c.audioIns, 1);
        EXPECT_EQ(c.audioOuts, 1);
        EXPECT_EQ(c.sideChainIns, 1);
        EXPECT_TRUE(c.midiNodes.empty());
        EXPECT_EQ(c.transportNodes, std::vector<std::string>{"Transport"});
        EXPECT_TRUE(c.meters.empty());
        EXPECT_TRUE(c.auxStems.empty());
        EXPECT_EQ(c.renderProc, &AaxRenderCallback);
        // Property() reads through properties, so a null record must stop the test before it is
        // dereferenced.
        ASSERT_NE(c.properties, nullptr);
        // Input and output carry the same stem format within each component. Values are cast
        // because Property() returns int32_t.
        EXPECT_EQ(c.Property(AAX_eProperty_InputStemFormat), static_cast<int32_t>(kComponents[k].stem));
        EXPECT_EQ(c.Property(AAX_eProperty_OutputStemFormat), static_cast<int32_t>(kComponents[k].stem));
        EXPECT_EQ(c.Property(AAX_eProperty_PlugInID_Native), static_cast<int32_t>(kComponents[k].native));
        EXPECT_EQ(c.Property(AAX_eProperty_PlugInID_AudioSuite), static_cast<int32_t>(kComponents[k].audioSuite));
        // Manufacturer and product IDs are shared by both components; only the Native and
        // AudioSuite plug-in IDs differ between them.
        EXPECT_EQ(c.Property(AAX_eProperty_ManufacturerID), static_cast<int32_t>(kZpkw));
        EXPECT_EQ(c.Property(AAX_eProperty_ProductID), static_cast<int32_t>(kDvt1));
        EXPECT_EQ(c.Property(AAX_eProperty_CanBypass), 1);
        EXPECT_EQ(c.Property(AAX_eProperty_SupportsSideChainInput), 1);
        EXPECT_EQ(c.Property(AAX_eProperty_Constraint_MultiMonoSupport), 1);
        EXPECT_EQ(c.Property(AAX_eProperty_UsesClientGUI), 0);
        EXPECT_EQ(c.Property(AAX_eProperty_LatencyContribution), 0);
        // Property() gives -1 for an identifier that was never set. The hybrid pair is added only
        // when a setup record sets both formats, as BuildsOnlyTheNodesTheRecordAsksFor shows.
        EXPECT_EQ(c.Property(AAX_eProperty_HybridInputStemFormat), -1);   // never added
        EXPECT_EQ(c.Property(AAX_eProperty_HybridOutputStemFormat), -1);
    }

    // The order of the calls on the collection and the effect descriptor.
    EXPECT_EQ(collection.CallsOf({"CreateEffectDescriptor", "AddEffectTitle", "AddPackageTitle",
                                  "AddEffectCategory", "AddComponent", "RegisterCreateCallback",
                                  "RegisterEffect", "SetMakerName", "SetPackageRevision"}),
              (std::vector<std::string>{
                  "CreateEffectDescriptor", "AddEffectTitle DUVANT", "AddPackageTitle DUVANT",
                  "AddEffectTitle DVT1", "AddPackageTitle DVT1", "AddEffectCategory 2", "AddComponent",
                  "AddComponent", "RegisterCreateCallback 0", "RegisterCreateCallback 1",
                  "RegisterEffect com.Zephirokantwell.aax.DUVANT", "SetMakerName Zephiro Kantwell",
                  "SetPackageRevision 65536"}));
}

// With no descriptor to fill, DescribeAaxEffect stops right after asking for one and does not even
// set the maker name or revision.
TEST(DescribeAaxEffect, CollectionWithoutDescriptorGetsNullObjectAndNothingElse) {
    RecordingCollection collection;
    collection.makesDescriptors = false;
    EXPECT_EQ(DescribeAaxEffect(&collection), AAX_ERROR_NULL_OBJECT);
    // Compares the whole log rather than a CallsOf filter, so any further call of any kind fails
    // the check.
    EXPECT_EQ(collection.log.calls, std::vector<std::string>{"CreateEffectDescriptor"});
}

TEST(DescribeAaxEffect, FailedCallsMergeAndAreReported) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, AAX_Result>> failing;
        AAX_Result result;
        // Whether RegisterEffect was called at all, whatever it returned.
        bool registered;
        size_t asserts;  // after each component, then before registering
    };
    // Failures in the package title, maker name and revision leave the result at success. An
    // effect title or category failure happens before any component, so it is reported at all
    // three checkpoints. A create-callback failure comes after both components, so it is seen only
    // before registering. Merged codes are combined with bitwise OR: -20001 is ...B1DF and -20004
    // is ...B1DC in hex, and the OR of the two is ...B1DF, which is -20001 again.
    const Case kCases[] = {
        {"package title (not checked)", {{"AddPackageTitle", -20001}}, AAX_SUCCESS, true, 0},
        {"maker name (not checked)", {{"SetMakerName", -20001}}, AAX_SUCCESS, true, 0},
        {"package revision (not checked)", {{"SetPackageRevision", -20001}}, AAX_SUCCESS, true, 0},
        {"effect title", {{"AddEffectTitle", -20001}}, -20001, false, 3},
        {"category", {{"AddEffectCategory", -20011}}, -20011, false, 3},
        {"create callback", {{"RegisterCreateCallback", -20009}}, -20009, false, 1},
        {"title and category merge", {{"AddEffectTitle", -20001}, {"AddEffectCategory", -20004}},
         -20001 | -20004, false, 3},
        {"register effect", {{"RegisterEffect", -20011}}, -20011, true, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh host per case, so failures, logs and asserts never carry over from one case to
        // the next.
        TestHost host;
        ACFStartup(&host);  // the host's services receive the reports
        // failures maps a method name to the code the recording collection returns from that
        // method.
        for (auto [method, code] : c.failing) host.collection.log.failures[method] = code;
        EXPECT_EQ(DescribeAaxEffect(&host.collection), c.result);
        ACFShutdown(&host);

        const bool registerCalled = !host.collection.CallsOf({"RegisterEffect"}).empty();
        EXPECT_EQ(registerCalled, c.registered);
        // The maker name and revision are set even when the description failed and registration
        // was skipped, so these checks hold in every case.
        EXPECT_EQ(host.collection.makerName, "Zephiro Kantwell");
        EXPECT_EQ(host.collection.revision, 0x00010000u);
        // ASSERT makes the per-report loop below run only when the expected number of reports
        // arrived.
        ASSERT_EQ(host.services.asserts.size(), c.asserts);
        for (const auto& a : host.services.asserts) {
            // Each report carries the checked condition as text, flag 1 and a positive source
            // line.
            EXPECT_EQ(a.condition, "err == AAX_SUCCESS");
            EXPECT_EQ(a.flags, 1);
            EXPECT_GT(a.line, 0);
        }
    }
}

// With no services from the host, failures go unreported, but the error code is still returned
// unchanged.
TEST(DescribeAaxEffect, ReportsNothingWhenTheHostOffersNoServices) {
    TestHost host;
    host.offersServices = false;
    ACFStartup(&host);
    host.collection.log.failures["AddEffectTitle"] = -20001;
    EXPECT_EQ(DescribeAaxEffect(&host.collection), -20001);
    ACFShutdown(&host);
    EXPECT_TRUE(host.services.asserts.empty());
}

TEST(ACFRegisterPlugin, DescribesIntoTheHostsCollection) {
    TestHost host;
    ASSERT_EQ(ACFStartup(&host), AAX_SUCCESS);
    // definition is preset to a non-null value, so the check after the call proves
    // ACFRegisterPlugin writes null into it.
    IACFUnknown* definition = &host;  // must come back null
    EXPECT_EQ(ACFRegisterPlugin(&host, &definition), AAX_SUCCESS);
    EXPECT_EQ(definition, nullptr);
    ASSERT_NE(host.collection.Effect(), nullptr);
    EXPECT_EQ(host.collection.Effect()->components.size(), 2u);
    // A null host is rejected with AAX_ERROR_NULL_ARGUMENT before any description is attempted.
    EXPECT_EQ(ACFRegisterPlugin(nullptr, nullptr), AAX_ERROR_NULL_ARGUMENT);
    ACFShutdown(&host);
}

TEST(ACFRegisterPlugin, ComponentFailureEndsTheDescriptionWithItsCode) {
    // A failing step inside DescribeAaxComponent throws through DescribeAaxEffect to the entry.
    TestHost host;
    ACFStartup(&host);
    // Failing AddSideChainIn makes the first component's description throw, ending the whole
    // description at that point.
    host.collection.log.failures["AddSideChainIn"] = -20013;
    // A null definition pointer is accepted. The thrown code comes back as the entry's result.
    EXPECT_EQ(ACFRegisterPlugin(&host, nullptr), -20013);
    ACFShutdown(&host);
    // The entry traces exactly one message, which names the failing method.
    EXPECT_EQ(host.services.traces,
              std::vector<std::string>{"AAXRegisterPlugin exception caught: AddSideChainIn"});
    // Unlike a returned error, which still lets SetMakerName run, a thrown one skips both
    // registration and the maker name.
    EXPECT_TRUE(host.collection.CallsOf({"RegisterEffect", "SetMakerName"}).empty());
}

TEST(ACFEntryPoints, AnswerAsTheStandInDoes) {
    uint64_t version = 0;
    EXPECT_EQ(ACFGetSDKVersion(&version), AAX_SUCCESS);
    EXPECT_EQ(version, kAaxStandInSdkVersion);
    EXPECT_EQ(ACFGetSDKVersion(nullptr), AAX_ERROR_NULL_ARGUMENT);
    // factory and component are preset to non-null addresses, which are never dereferenced. The
    // checks then show that the unimplemented entries clear their out-parameters.
    void* factory = &version;
    EXPECT_EQ(ACFGetClassFactory(nullptr, "x", "y", &factory), AAX_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(factory, nullptr);
    IACFUnknown* component = reinterpret_cast<IACFUnknown*>(&version);
    EXPECT_EQ(ACFRegisterComponent(nullptr, 0, &component), AAX_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(component, nullptr);

    // ACFCanUnloadNow follows live objects: it returns success with none, kAcfObjectsAlive while
    // the instance made here exists, and success again after its Release.
    EXPECT_EQ(ACFCanUnloadNow(nullptr), AAX_SUCCESS);
    IACFUnknown* instance = CreateAaxInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ACFCanUnloadNow(nullptr), kAcfObjectsAlive);
    instance->Release();
    EXPECT_EQ(ACFCanUnloadNow(nullptr), AAX_SUCCESS);
}

TEST(StemFormatForChannels, MapsEachChannelCount) {
    // Counts 1 to 10 and 16 each have their own format; 0, 11, 15 and 17 all map to one shared
    // value for unsupported counts.
    const std::pair<int, AAX_EStemFormat> kCases[] = {
        {1, 0x00000001}, {2, 0x00010002}, {3, 0x00020003}, {4, 0x000E0004},  {5, 0x00050005},
        {6, 0x00060006}, {7, 0x000B0007}, {8, 0x000C0008}, {9, 0x00120009},  {10, 0x000D000A},
        {16, 0x00130010}, {0, 0xFF9C0000}, {11, 0xFF9C0000}, {15, 0xFF9C0000}, {17, 0xFF9C0000},
    };
    for (auto [channels, format] : kCases) {
        SCOPED_TRACE(channels);
        // Bus 0 holds channels on both sides, so asking with either 0 or 1 as the second argument
        // and bus 0 as the third gives the same format.
        const ChannelIOConfig config{{channels, 1}, {channels}};
        EXPECT_EQ(StemFormatForChannels(config, 0, 0), format);
        EXPECT_EQ(StemFormatForChannels(config, 1, 0), format);
    }
    const ChannelIOConfig sideChained{{2, 1}, {2}};
    // Bus 1 on this side has one channel, so it maps like the count 1 in the table.
    EXPECT_EQ(StemFormatForChannels(sideChained, 0, 1), 0x00000001u);
    EXPECT_EQ(StemFormatForChannels(sideChained, 1, 1), AAX_eStemFormat_None);  // no such bus
}

TEST(FillAaxSetup, SetsTheConfigurationsFieldsAndKeepsTheOtherDefaults) {
    AaxSetupRecord setup;
    // Stereo on both sides, so both stem formats take the two-channel value from the table above.
    // The two given IDs land in the plug-in and AudioSuite fields.
    FillAaxSetup(ChannelIOConfig{{2}, {2}}, AaxFourChar("IEF2"), AaxFourChar("IEA2"), setup);
    EXPECT_EQ(setup.mInputStemFormat, 0x00010002u);
    EXPECT_EQ(setup.mOutputStemFormat, 0x00010002u);
    EXPECT_EQ(setup.mNumAuxOutputStems, 0);
    EXPECT_EQ(setup.mManufacturerID, kZpkw);
    EXPECT_EQ(setup.mProductID, kDvt1);
    EXPECT_EQ(setup.mPluginID, AaxFourChar("IEF2"));
    EXPECT_EQ(setup.mAudiosuiteID, AaxFourChar("IEA2"));
    EXPECT_TRUE(setup.mCanBypass);
    EXPECT_FALSE(setup.mNeedsInputMIDI);
    // MIDI node names and masks are filled even though MIDI is off in both directions.
    EXPECT_STREQ(setup.mInputMIDINodeName, "DUVANT Midi");
    EXPECT_EQ(setup.mInputMIDIChannelMask, 1u);
    EXPECT_FALSE(setup.mNeedsOutputMIDI);
    EXPECT_STREQ(setup.mOutputMIDINodeName, "DUVANT Midi");
    EXPECT_EQ(setup.mOutputMIDIChannelMask, 1u);
    // Transport is the one node this configuration asks for, matching the single Transport node on
    // each described component.
    EXPECT_TRUE(setup.mNeedsTransport);
    EXPECT_EQ(setup.mLatency, 0);
    // Untouched defaults.
    EXPECT_FALSE(setup.mNeedsGlobalMIDI);
    EXPECT_STREQ(setup.mGlobalMIDINodeName, "GlobalMIDI");
    EXPECT_EQ(setup.mGlobalMIDIEventMask, 0xFFFFu);
    EXPECT_EQ(setup.mNumAdditionalInputMIDINodes, 0);
    EXPECT_STREQ(setup.mTransportMIDINodeName, "Transport");
    EXPECT_EQ(setup.mNumMeters, 0);
    EXPECT_EQ(setup.mMeterIDs, nullptr);
    EXPECT_EQ(setup.mHybridInputStemFormat, AAX_eStemFormat_None);
    EXPECT_EQ(setup.mHybridOutputStemFormat, AAX_eStemFormat_None);
    EXPECT_FALSE(setup.mUseHostGeneratedGUI);
    EXPECT_FALSE(setup.mWantsSideChain);
    EXPECT_TRUE(setup.mMultiMonoSupport);
    // Every aux stem slot up to kMaxAuxOutputStems keeps a null name and the mono format.
    for (int i = 0; i < kMaxAuxOutputStems; ++i) {
        EXPECT_EQ(setup.mAuxOutputStemNames[i], nullptr);
        EXPECT_EQ(setup.mAuxOutputStemFormats[i], AAX_eStemFormat_Mono);
    }
}

TEST(DescribeAaxComponent, BuildsOnlyTheNodesTheRecordAsksFor) {
    RecordingCollection collection;
    // The descriptor is created directly, so its components land in descriptors[0] with no effect
    // registered.
    AAX_IEffectDescriptor* descriptor = collection.CreateEffectDescriptor();
    const AAX_CTypeID meters[2] = {AaxFourChar("mtr1"), AaxFourChar("mtr2")};
    AaxSetupRecord setup;
    setup.mNeedsInputMIDI = true;
    setup.mInputMIDIChannelMask = 1;
    setup.mNeedsGlobalMIDI = true;
    setup.mNumMeters = 2;
    // mMeterIDs points at the local array, and mNumMeters says how many of its entries are read.
    setup.mMeterIDs = meters;
    // Only the aux stem's name is set; its format keeps the mono default, which the auxStems check
    // below sees.
    setup.mNumAuxOutputStems = 1;
    setup.mAuxOutputStemNames[0] = "Aux";
    // Both hybrid formats are set together, because setting only one makes DescribeAaxComponent
    // throw, as the next test shows.
    setup.mHybridInputStemFormat = AAX_eStemFormat_Stereo;
    setup.mHybridOutputStemFormat = AAX_eStemFormat_Stereo;
    // Because of AAX_cTypeID_None, the Native plug-in ID property is not added, so Property()
    // returns -1 for it.
    setup.mPluginID = AAX_cTypeID_None;  // left out
    ASSERT_EQ(DescribeAaxComponent(descriptor, setup), AAX_SUCCESS);

    const RecordingComponent& c = *collection.descriptors[0]->components.at(0);
    // The global MIDI node is added before the input MIDI node, and the input node keeps the
    // channel mask from the record.
    ASSERT_EQ(c.midiNodes.size(), 2u);
    EXPECT_EQ(c.midiNodes[0].type, AAX_eMIDINodeType_Global);
    EXPECT_EQ(c.midiNodes[0].name, "GlobalMIDI");
    EXPECT_EQ(c.midiNodes[1].name, "InputMIDI");
    EXPECT_EQ(c.midiNodes[1].mask, 1u);
    // A default record asks for neither a side-chain input nor transport, so neither appears here.
    EXPECT_EQ(c.sideChainIns, 0);
    EXPECT_TRUE(c.transportNodes.empty());
    EXPECT_EQ(c.meters, (std::vector<AAX_CTypeID>{meters[0], meters[1]}));
    ASSERT_EQ(c.auxStems.size(), 1u);
    EXPECT_EQ(c.auxStems[0].second, AAX_eStemFormat_Mono);
    EXPECT_EQ(c.Property(AAX_eProperty_HybridInputStemFormat), static_cast<int32_t>(AAX_eStemFormat_Stereo));
    EXPECT_EQ(c.Property(AAX_eProperty_PlugInID_Native), -1);
}

TEST(DescribeAaxComponent, ThrowsOnAHalfSetHybridPairOrAFailedStep) {
    RecordingCollection collection;
    AAX_IEffectDescriptor* descriptor = collection.CreateEffectDescriptor();
    AaxSetupRecord half;
    half.mHybridInputStemFormat = AAX_eStemFormat_Stereo;
    // Only the input half of the hybrid pair is set, which is rejected with
    // AAX_ERROR_INVALID_ARGUMENT, thrown as an AaxResultException.
    try {
        DescribeAaxComponent(descriptor, half);
        ADD_FAILURE() << "no exception";
    } catch (const AaxResultException& e) {
        EXPECT_EQ(e.Result(), AAX_ERROR_INVALID_ARGUMENT);
    }
    // The code the collection returns from AddComponent is carried unchanged in the thrown
    // exception.
    collection.log.failures["AddComponent"] = -20012;
    try {
        DescribeAaxComponent(descriptor, AaxSetupRecord{});
        ADD_FAILURE() << "no exception";
    } catch (const AaxResultException& e) {
        EXPECT_EQ(e.Result(), -20012);
    }
    // A null descriptor also throws instead of returning a code.
    EXPECT_THROW(DescribeAaxComponent(nullptr, AaxSetupRecord{}), AaxResultException);
}

}  // namespace
}  // namespace duvant
