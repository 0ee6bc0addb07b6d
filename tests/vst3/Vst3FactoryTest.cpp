// The module as hosts see it before any audio: entry points, factory, class records, reference
// counts, the interfaces one instance answers, and creation from several threads.
#include "tests/vst3/BundleFixture.h"

#include <cmath>
#include <thread>
#include <vector>

namespace duvant::test {
namespace {

using FactoryFn = IPluginFactory* (*)();

// The text, then only zero bytes up to the end of the field.
template <size_t N>
void ExpectZeroFilled(const char (&field)[N], const std::string& text) {
    EXPECT_EQ(std::string(field, strnlen(field, N)), text);
    for (size_t i = text.size(); i < N; ++i) ASSERT_EQ(field[i], 0) << "byte " << i << " after \"" << text << "\"";
}

// Both factory interfaces are read: the plain one for the factory record and the version-2 one for
// the full class record, and each must describe the same single class.
TEST_F(BundleTest, FactoryDescribesTheOneClass) {
    IPluginFactory* f = module->Factory();
    // Only non-null is required here; the Unicode class records read through Classes() further
    // down depend on this interface being present.
    ASSERT_NE(module->Factory3(), nullptr);
    PFactoryInfo info{};
    ASSERT_EQ(f->vtbl->getFactoryInfo(f, &info), kResultOk);
    ExpectZeroFilled(info.vendor, "Zephirokantwell");
    EXPECT_EQ(info.flags, kUnicode);
    // This is an ASSERT rather than an EXPECT because every query below uses index 0, which is
    // valid only if there is at least one class.
    ASSERT_EQ(f->vtbl->countClasses(f), 1);

    PClassInfo2 c{};
    ASSERT_EQ(module->Factory2()->vtbl->getClassInfo2(module->Factory2(), 0, &c), kResultOk);
    EXPECT_EQ(std::memcmp(c.cid, kClassIdBytes, 16), 0);
    // 0x7FFFFFFF is the SDK's kManyInstances, so hosts may create any number of instances.
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(c.classFlags, 2u);
    ExpectZeroFilled(c.category, "Audio Module Class");
    ExpectZeroFilled(c.name, "DUVANT");
    ExpectZeroFilled(c.subCategories, "Fx|Dynamics");
    // The class leaves its own vendor empty; the Unicode record below shows hosts then take the
    // factory's vendor instead.
    ExpectZeroFilled(c.vendor, "");
    ExpectZeroFilled(c.version, "1.0.0");
    ExpectZeroFilled(c.sdkVersion, "VST 3.7.6");

    // Hosts read the Unicode record first; it must say the same.
    const auto classes = module->Classes();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].name, "DUVANT");
    EXPECT_EQ(classes[0].subCategories, "Fx|Dynamics");
    EXPECT_EQ(classes[0].sdkVersion, "VST 3.7.6");
    EXPECT_EQ(classes[0].vendor, "Zephirokantwell");  // the factory's, as the class's is empty

    PClassInfo plain{};
    // Index 1 equals countClasses and is the first one out of range. Index -1 checks that a
    // negative index is refused rather than wrapped into a valid slot.
    EXPECT_EQ(f->vtbl->getClassInfo(f, 1, &plain), kInvalidArgument);
    EXPECT_EQ(f->vtbl->getClassInfo(f, -1, &plain), kInvalidArgument);
}

TEST(Vst3Module, OneFactoryPerLiveReference) {
    // Loaded by hand, so no other object holds the factory.
    SharedLibrary lib;
    std::string error;
    // The library is opened directly from the built bundle, and error holds the loader's message
    // if the open fails.
    ASSERT_TRUE(lib.Open(Vst3Module::BinaryPathOf(DUVANT_VST3_BUNDLE), error)) << error;
    auto get = reinterpret_cast<FactoryFn>(lib.Symbol("GetPluginFactory"));
    ASSERT_NE(get, nullptr);
#if defined(_WIN32)
    using InitFn = bool (*)();
    auto enter = reinterpret_cast<InitFn>(lib.Symbol("InitDll"));
    auto leave = reinterpret_cast<InitFn>(lib.Symbol("ExitDll"));
    // The entry call must succeed before GetPluginFactory is used; it is balanced by leave() at
    // the end of the test, after every factory is gone.
    ASSERT_TRUE(enter && leave && enter());
#else
    auto enter = reinterpret_cast<bool (*)(void*)>(lib.Symbol("ModuleEntry"));
    auto leave = reinterpret_cast<bool (*)()>(lib.Symbol("ModuleExit"));
    // Outside Windows the entry point takes the library's own handle.
    ASSERT_TRUE(enter && leave && enter(lib.Handle()));
#endif

    IPluginFactory* first = get();
    IPluginFactory* second = get();
    // While the factory is alive, each call returns the same object and adds one reference, so the
    // count stands at 2 here.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->vtbl->countClasses(first), 1);
    EXPECT_EQ(first->vtbl->addRef(first), 3u);  // two calls, one reference each
    EXPECT_EQ(first->vtbl->release(first), 2u);
    EXPECT_EQ(first->vtbl->release(first), 1u);
    EXPECT_EQ(first->vtbl->release(first), 0u);  // gone

    // The next call builds a new factory and registers the class into it again.
    IPluginFactory* fresh = get();
    // The fresh factory starts at one reference from get(), so one addRef gives 2.
    EXPECT_EQ(fresh->vtbl->addRef(fresh), 2u);
    EXPECT_EQ(fresh->vtbl->countClasses(fresh), 1);
    PClassInfo c{};
    ASSERT_EQ(fresh->vtbl->getClassInfo(fresh, 0, &c), kResultOk);
    EXPECT_EQ(std::memcmp(c.cid, kClassIdBytes, 16), 0);
    EXPECT_STREQ(c.name, "DUVANT");
    fresh->vtbl->release(fresh);
    // The second release must reach zero, which shows the re-registered class holds no extra
    // reference to the factory.
    EXPECT_EQ(fresh->vtbl->release(fresh), 0u);
    EXPECT_TRUE(leave());
}

TEST_F(BundleTest, CreateInstanceChecksBothIdentifiers) {
    IPluginFactory* f = module->Factory();
    // The out pointer starts at a non-null value so the test can see that a failed call writes
    // nullptr into it.
    void* obj = reinterpret_cast<void*>(1);
    Uid wrong = ClassId();
    // Changing one byte of the class id gives a near miss that must still be refused.
    wrong.bytes[15] = 0;
    EXPECT_EQ(f->vtbl->createInstance(f, wrong.bytes, kIComponentIid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    // The class id is right, but IBStream is an interface the instance does not offer.
    EXPECT_EQ(f->vtbl->createInstance(f, ClassId().bytes, kIBStreamIid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // A null out pointer is refused with kInvalidArgument.
    EXPECT_EQ(f->vtbl->createInstance(f, ClassId().bytes, kIComponentIid.bytes, nullptr), kInvalidArgument);

    ASSERT_EQ(f->vtbl->createInstance(f, ClassId().bytes, kIAudioProcessorIid.bytes, &obj), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    EXPECT_EQ(processor->vtbl->release(processor), 0u);  // the factory kept no reference
}

TEST_F(BundleTest, OneObjectAnswersComponentProcessorAndController) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    EXPECT_TRUE(inst->SingleObject());
    IComponent* c = inst->Component();

    // FUnknown and IPluginBase give one canonical pointer.
    auto* unknown = Query<FUnknown>(c, kFUnknownIid);
    auto* base = Query<FUnknown>(c, kIPluginBaseIid);
    auto* viaController = Query<FUnknown>(inst->Controller(), kFUnknownIid);
    // These are COM identity rules: all three queries reach the same FUnknown, so component and
    // controller are one object.
    EXPECT_EQ(unknown, base);
    EXPECT_EQ(unknown, viaController);
    // Each Query added one reference, so each pointer is released once.
    for (FUnknown* p : {unknown, base, viaController}) Release(p);

    for (const Uid* iid : {&kIComponentIid, &kIAudioProcessorIid, &kIEditControllerIid, &kIEditController2Iid,
                           &kIProcessContextRequirementsIid}) {
        FUnknown* p = Query<FUnknown>(inst->Processor(), *iid);
        EXPECT_NE(p, nullptr);
        // Only a pointer that was returned is released, so a failed query fails the test without
        // crashing it.
        if (p) Release(p);
    }
    void* none = reinterpret_cast<void*>(1);
    // No connection point is offered; the sentinel set just above shows the out pointer is cleared
    // on refusal.
    EXPECT_EQ(AsUnknown(c)->vtbl->queryInterface(AsUnknown(c), kIConnectionPointIid.bytes, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);

    TUID controllerId{};
    // With no separate controller class, the component answers kNotImplemented here.
    EXPECT_EQ(c->vtbl->getControllerClassId(c, controllerId), kNotImplemented);
    // Only the name "editor" yields a view; any other name, or a null name, yields no view.
    EXPECT_EQ(inst->Controller()->vtbl->createView(inst->Controller(), "other"), nullptr);
    EXPECT_EQ(inst->Controller()->vtbl->createView(inst->Controller(), nullptr), nullptr);
    auto* ctx = Query<IProcessContextRequirements>(c, kIProcessContextRequirementsIid);
    ASSERT_NE(ctx, nullptr);
    // Zero flags means the plug-in asks the host for no process-context fields.
    EXPECT_EQ(ctx->vtbl->getProcessContextRequirements(ctx), 0u);
    Release(AsUnknown(ctx));
}

TEST_F(BundleTest, InstancesFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // The flags are int rather than bool because vector<bool> packs bits, and writes from
    // different threads to neighbouring slots would race; here each thread writes only its own
    // slot.
    std::vector<int> ok(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The loop index t is captured by value, since it changes while the threads run;
        // everything else is captured by reference.
        threads.emplace_back([&, t] {
            std::string error;
            auto inst = Vst3Instance::Create(*module, ClassId(), error);
            // Any failure returns early and leaves the thread's flag at 0, which the check after
            // the join reports.
            if (!inst || inst->Start(kSample64, 64, 48000.0) != kResultOk) return;
            std::vector<double> in(64, 0.25), left(64), right(64);
            inst->QueueChange(16, 1.0);  // VCA Internal on: the compressor runs
            if (inst->Process(64, Buses64{{in.data(), in.data()}}, Buses64{{left.data(), right.data()}}) == kResultOk &&
                std::isfinite(left[63]))
                ok[static_cast<size_t>(t)] = 1;
        });
    }
    // All threads are joined before ok is read.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[static_cast<size_t>(t)], 1) << "thread " << t;
}

}  // namespace
}  // namespace duvant::test
