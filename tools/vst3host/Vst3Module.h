// A loaded VST3 module: finds the binary inside a bundle, runs the platform's entry and exit
// calls, and lists the factory's classes.
#pragma once

#include "framework/vst3/abi/Vst3Interfaces.h"
#include "tools/vst3host/SharedLibrary.h"

#include <memory>
#include <string>
#include <vector>

namespace duvant::host {

using namespace duvant::vst3;

struct ClassEntry {
    int32 index = 0;
    Uid cid{};
    int32 cardinality = 0;
    std::string category;
    std::string name;
    uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

class Vst3Module {
public:
    // path is a .vst3 bundle folder or the binary itself. Null on failure, with error set.
    static std::unique_ptr<Vst3Module> Load(const std::string& path, std::string& error);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // The binary a host opens for a bundle on this platform.
    static std::string BinaryPathOf(const std::string& bundle);

    IPluginFactory* Factory() const { return factory_; }
    // The same object asked for IPluginFactory2 / 3; null when not answered.
    IPluginFactory* Factory2() const { return factory2_; }
    IPluginFactory* Factory3() const { return factory3_; }

    PFactoryInfo FactoryInfo() const;
    // Classes as hosts read them: the Unicode record first, then the extended one, then the plain one.
    std::vector<ClassEntry> Classes() const;
    const std::string& BinaryPath() const { return binaryPath_; }
    // An exported symbol of the module, for callers that want to make the entry calls themselves.
    void* Symbol(const char* name) const { return library_.Symbol(name); }

private:
    Vst3Module() = default;

    SharedLibrary library_;
    std::string binaryPath_;
    IPluginFactory* factory_ = nullptr;
    IPluginFactory* factory2_ = nullptr;
    IPluginFactory* factory3_ = nullptr;
    bool entered_ = false;
};

}  // namespace duvant::host
