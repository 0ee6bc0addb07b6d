// The latency restart on Windows, as hosts run it: blocks on an audio thread of their own, the
// message loop on the UI thread. restartComponent must arrive on the UI thread, once per change,
// with the new latency already answered; and the window behind it must survive the odd host:
// set up on another thread, no message loop yet, two instances and two copies of the DLL,
// terminated with a restart pending, unloaded with the window alive.
#include "tests/vst3/BundleFixture.h"
#include "tests/vst3/HostAudioThread.h"

#include <windows.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace duvant::test {
namespace {

constexpr ParamID kPower = 14, kOversampling = 24;
constexpr int32 kBlock = HostAudioThread::kBlock;
constexpr double kRate = 48000.0;
constexpr int kCeilingMs = HostAudioThread::kCeilingMs;

HMODULE ModuleOf(const void* address) {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &m);
    return m;
}

HMODULE ModuleOf(const Vst3Module& module) { return ModuleOf(module.Symbol("GetPluginFactory")); }

// This process's message-only windows whose class lives in the module. The list is the
// desktop's: other test processes running at the same time have theirs in it too.
std::vector<HWND> MessageWindowsOf(HMODULE module) {
    std::vector<HWND> found;
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w != nullptr;
         w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && reinterpret_cast<HMODULE>(GetClassLongPtrW(w, GCLP_HMODULE)) == module)
            found.push_back(w);
    }
    return found;
}

// A copy of the plug-in's DLL of this process's own (tests run in parallel).
std::filesystem::path CopyOfTheDll(const char* name) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::temp_directory_path() / (name + std::to_string(GetCurrentProcessId()) + ".vst3");
    std::error_code ec;
    fs::copy_file(Vst3Module::BinaryPathOf(DUVANT_VST3_BUNDLE), copy, fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    return ec ? fs::path() : copy;
}

// Records what the host sees in each restart: the latency it reads back there.
struct RestartLog {
    explicit RestartLog(Vst3Instance& inst) {
        inst.Handler().onRestart = [this, &inst](int32) { latencies.push_back(inst.Latency()); };
    }
    std::vector<uint32> latencies;
};

// Every IComponentHandler call came from this thread.
void ExpectAllCallsFrom(Vst3Instance& inst, std::thread::id ui) {
    for (const auto& c : inst.Handler().Calls()) EXPECT_EQ(c.thread, ui) << "call kind " << c.kind;
}

bool RestartsReach(Vst3Instance& inst, int count) {
    return RunMessagesUntil([&] { return inst.Handler().RestartCount() >= count; }, kCeilingMs);
}

std::vector<uint8_t> StateWith(BundleTest& t, double power, double oversampling) {
    auto scratch = t.NewInstance();
    IEditController* c = scratch->Controller();
    c->vtbl->setParamNormalized(c, kPower, power);
    c->vtbl->setParamNormalized(c, kOversampling, oversampling);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(scratch->SaveState(bytes), kResultOk);
    return bytes;
}

// Switching by parameter queue and by state restore, while the audio thread runs: each change
// brings one restart, on the UI thread, where getLatencySamples already answers the new value.
TEST_F(BundleTest, RestartArrivesOnTheUiThreadOncePerChange) {
    const std::vector<uint8_t> oversampled = StateWith(*this, 1.0, 1.0);
    const std::vector<uint8_t> plain = StateWith(*this, 1.0, 0.0);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    RestartLog log(*inst);
    ASSERT_EQ(inst->Start(kSample64, kBlock, kRate, kRealtime), kResultOk);
    ASSERT_EQ(inst->Latency(), 0u);

    struct Step {
        const char* what;
        ParamID id;                         // by queue, unless state is set
        double value;
        const std::vector<uint8_t>* state;  // restored on the UI thread
        uint32 latency;
    };
    const Step steps[] = {
        {"Oversampling on by queue", kOversampling, 1.0, nullptr, 64},
        {"Power off by queue", kPower, 0.0, nullptr, 0},
        {"Power on by queue", kPower, 1.0, nullptr, 64},
        {"state without Oversampling", 0, 0.0, &plain, 0},
        {"state with Oversampling", 0, 0.0, &oversampled, 64},
        {"Oversampling off by queue", kOversampling, 0.0, nullptr, 0},
    };
    HostAudioThread audio(inst->Processor());
    int expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.state != nullptr) ASSERT_EQ(inst->LoadState(*s.state), kResultOk);
        else audio.Set(s.id, s.value);
        ++expected;
        ASSERT_TRUE(RestartsReach(*inst, expected));
        EXPECT_EQ(log.latencies.back(), s.latency);
    }
    // Blocks go on; nothing more may come once the queue is empty.
    ASSERT_TRUE(audio.WaitBlocks(4));
    audio.Stop();
    DispatchWaitingMessages();
    EXPECT_EQ(inst->Handler().RestartCount(), expected);
    EXPECT_EQ(inst->Handler().RestartFlags(), kLatencyChanged);
    ExpectAllCallsFrom(*inst, std::this_thread::get_id());
}

// A host that initialised, or even first set up, the plug-in on another thread: the window
// follows the UI thread's setupProcessing and setActive, and the first thread never hears of it.
TEST_F(BundleTest, RestartFollowsTheThreadThatSetsUpProcessing) {
    enum class First { Initialised, SetUpThenEnded, SetUpStillRunning };
    for (First first : {First::Initialised, First::SetUpThenEnded, First::SetUpStillRunning}) {
        SCOPED_TRACE(static_cast<int>(first));
        std::unique_ptr<Vst3Instance> inst;
        std::promise<void> ready, release;
        std::thread other([&] {
            inst = NewInstance();
            if (inst && first != First::Initialised) inst->Start(kSample64, kBlock, kRate, kRealtime);
            ready.set_value();
            if (first != First::SetUpStillRunning) return;
            // Reads no messages until the end, then handles what was left for it.
            release.get_future().wait();
            DispatchWaitingMessages();
        });
        ready.get_future().wait();
        if (first != First::SetUpStillRunning) other.join();
        const HMODULE dll = ModuleOf(*module);
        ASSERT_TRUE(inst);
        ASSERT_EQ(inst->Start(kSample64, kBlock, kRate, kRealtime), kResultOk);  // the UI thread
        {
            HostAudioThread audio(inst->Processor());
            audio.Set(kOversampling, 1.0);
            EXPECT_TRUE(RestartsReach(*inst, 1));
        }
        DispatchWaitingMessages();
        EXPECT_EQ(inst->Handler().RestartCount(), 1);
        ExpectAllCallsFrom(*inst, std::this_thread::get_id());
        if (first == First::SetUpStillRunning) {
            release.set_value();
            other.join();
        }
        // The first thread's window is gone with it, or closed by it: only this thread's is left.
        EXPECT_EQ(MessageWindowsOf(dll).size(), 1u);
        inst.reset();
        EXPECT_TRUE(MessageWindowsOf(dll).empty());
    }
}

// A host that re-activates the plug-in from its audio thread, between blocks: the window stays
// on the UI thread, where the message loop runs.
TEST_F(BundleTest, ActivationOnTheAudioThreadLeavesTheWindowOnTheUiThread) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    ASSERT_EQ(inst->Start(kSample64, kBlock, kRate, kRealtime), kResultOk);
    HostAudioThread audio(inst->Processor());
    ASSERT_TRUE(audio.WaitBlocks(2));
    IComponent* component = inst->Component();
    ASSERT_TRUE(audio.Call([&] {
        component->vtbl->setActive(component, 0);
        component->vtbl->setActive(component, 1);
    }));
    audio.Set(kOversampling, 1.0);
    EXPECT_TRUE(RestartsReach(*inst, 1));
    audio.Stop();
    ExpectAllCallsFrom(*inst, std::this_thread::get_id());
}

// A host whose message loop starts only later: the restart waits in the UI thread's queue, not
// on the audio thread, and arrives once the loop runs.
TEST_F(BundleTest, RestartWaitsForTheMessageLoop) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    ASSERT_EQ(inst->Start(kSample64, kBlock, kRate, kRealtime), kResultOk);
    {
        HostAudioThread audio(inst->Processor());
        audio.Set(kOversampling, 1.0);
        ASSERT_TRUE(audio.WaitBlocks(3));
    }
    EXPECT_EQ(inst->Latency(), 64u);
    EXPECT_EQ(inst->Handler().RestartCount(), 0);
    EXPECT_TRUE(RestartsReach(*inst, 1));
    ExpectAllCallsFrom(*inst, std::this_thread::get_id());
}

// Two instances of one DLL and one of a second copy (a user's two install folders): each has a
// window of its own, the copies' classes differ, and a restart reaches only its own instance.
TEST_F(BundleTest, InstancesAndCopiesEachRestartThemselves) {
    const std::filesystem::path copy = CopyOfTheDll("DUVANT-restart-copy-");
    ASSERT_FALSE(copy.empty());
    {
        std::string error;
        auto other = Vst3Module::Load(copy.string(), error);
        ASSERT_TRUE(other != nullptr) << error;
        auto a = NewInstance(), b = NewInstance();
        auto c = Vst3Instance::Create(*other, ClassId(), error);
        ASSERT_TRUE(a && b && c) << error;
        for (Vst3Instance* i : {a.get(), b.get(), c.get()})
            ASSERT_EQ(i->Start(kSample64, kBlock, kRate, kRealtime), kResultOk);
        const auto windowsA = MessageWindowsOf(ModuleOf(*module));
        const auto windowsC = MessageWindowsOf(ModuleOf(*other));
        ASSERT_EQ(windowsA.size(), 2u);
        ASSERT_EQ(windowsC.size(), 1u);
        wchar_t nameA[128] = {}, nameC[128] = {};
        GetClassNameW(windowsA[0], nameA, 128);
        GetClassNameW(windowsC[0], nameC, 128);
        EXPECT_STRNE(nameA, nameC);
        {
            HostAudioThread audioA(a->Processor()), audioB(b->Processor()), audioC(c->Processor());
            audioA.Set(kOversampling, 1.0);
            audioC.Set(kOversampling, 1.0);
            EXPECT_TRUE(RestartsReach(*a, 1));
            EXPECT_TRUE(RestartsReach(*c, 1));
            ASSERT_TRUE(audioB.WaitBlocks(3));
        }
        DispatchWaitingMessages();
        EXPECT_EQ(a->Handler().RestartCount(), 1);
        EXPECT_EQ(b->Handler().RestartCount(), 0);
        EXPECT_EQ(c->Handler().RestartCount(), 1);
        EXPECT_EQ(b->Latency(), 0u);
        for (Vst3Instance* i : {a.get(), b.get(), c.get()}) ExpectAllCallsFrom(*i, std::this_thread::get_id());
        c.reset();
    }
    std::error_code ec;
    std::filesystem::remove(copy, ec);
}

// terminate with a restart on its way: nothing reaches the host after it, the window is gone,
// and an instance initialised again gets its restarts as before.
TEST_F(BundleTest, TerminateDropsAPendingRestart) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    const HMODULE dll = ModuleOf(*module);
    ASSERT_EQ(inst->Start(kSample64, kBlock, kRate, kRealtime), kResultOk);
    {
        HostAudioThread audio(inst->Processor());
        audio.Set(kOversampling, 1.0);
        ASSERT_TRUE(audio.WaitBlocks(3));
    }
    inst->Stop();
    IComponent* component = inst->Component();
    ASSERT_EQ(component->vtbl->terminate(component), kResultOk);
    EXPECT_TRUE(MessageWindowsOf(dll).empty());
    DispatchWaitingMessages();
    EXPECT_EQ(inst->Handler().RestartCount(), 0);

    HostApplication context;
    ASSERT_EQ(component->vtbl->initialize(component, context.Context()), kResultOk);
    IEditController* controller = inst->Controller();
    ASSERT_EQ(controller->vtbl->setComponentHandler(controller, inst->Handler().Handler()), kResultOk);
    ASSERT_EQ(inst->Start(kSample64, kBlock, kRate, kRealtime), kResultOk);
    {
        HostAudioThread audio(inst->Processor());
        audio.Set(kOversampling, 0.0);
        EXPECT_TRUE(RestartsReach(*inst, 1));
    }
    ExpectAllCallsFrom(*inst, std::this_thread::get_id());
}

// A host that unloads the DLL while an instance (never terminated) still has its window. On the
// unloading thread the window and its class go; on a thread that reads its messages only later,
// the window is left with the system's procedure, not freed code.
TEST_F(BundleTest, UnloadLeavesNoWindowOnFreedCode) {
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "window on another thread" : "window on the unloading thread");
        const std::filesystem::path copy = CopyOfTheDll("DUVANT-unload-copy-");
        ASSERT_FALSE(copy.empty());
        std::string error;
        auto dll = Vst3Module::Load(copy.string(), error);
        ASSERT_TRUE(dll != nullptr) << error;
        const HMODULE base = ModuleOf(*dll);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            reinterpret_cast<const char*>(base) + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(base), end = begin + nt->OptionalHeader.SizeOfImage;

        // Leaked on purpose: created, initialised and activated, never terminated or released.
        HostApplication context;
        auto leak = [&] {
            void* obj = nullptr;
            IPluginFactory* f = dll->Factory();
            if (f->vtbl->createInstance(f, ClassId().bytes, kIComponentIid.bytes, &obj) != kResultOk) return;
            auto* component = static_cast<IComponent*>(obj);
            component->vtbl->initialize(component, context.Context());
            auto* processor = Query<IAudioProcessor>(component, kIAudioProcessorIid);
            ProcessSetup setup{kRealtime, kSample64, kBlock, kRate};
            processor->vtbl->setupProcessing(processor, &setup);
            component->vtbl->setActive(component, 1);
        };
        std::promise<HWND> made;
        std::promise<void> unloaded;
        std::promise<bool> survived;
        std::thread other;
        if (otherThread) {
            other = std::thread([&] {
                leak();
                const auto windows = MessageWindowsOf(base);
                made.set_value(windows.size() == 1 ? windows[0] : nullptr);
                unloaded.get_future().wait();
                HWND w = windows.size() == 1 ? windows[0] : nullptr;
                const auto proc = static_cast<uintptr_t>(GetWindowLongPtrW(w, GWLP_WNDPROC));
                const bool outside = IsWindow(w) && (proc < begin || proc >= end);
                // Would jump into freed code if the window still had our procedure.
                SendMessageW(w, WM_NULL, 0, 0);
                PostMessageW(w, WM_CLOSE, 0, 0);
                DispatchWaitingMessages();
                survived.set_value(outside && !IsWindow(w));
            });
        } else {
            leak();
            const auto windows = MessageWindowsOf(base);
            made.set_value(windows.size() == 1 ? windows[0] : nullptr);
        }
        HWND w = made.get_future().get();
        ASSERT_NE(w, nullptr);
        wchar_t name[128] = {};
        GetClassNameW(w, name, 128);
        dll.reset();
        EXPECT_EQ(GetModuleHandleW(copy.wstring().c_str()), nullptr);  // really unloaded
        if (otherThread) {
            unloaded.set_value();
            EXPECT_TRUE(survived.get_future().get());
            other.join();
        } else {
            EXPECT_FALSE(IsWindow(w));
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            EXPECT_FALSE(GetClassInfoExW(base, name, &wc));
        }
        std::error_code ec;
        std::filesystem::remove(copy, ec);
    }
}

}  // namespace
}  // namespace duvant::test
