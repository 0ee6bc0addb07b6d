// Loads the built DUVANT.vst3 bundle the way hosts do, and makes instances of its one class.
#pragma once

#include "tools/vst3host/Vst3Instance.h"
#include "tools/vst3host/Vst3Module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#ifndef DUVANT_VST3_BUNDLE
#error "DUVANT_VST3_BUNDLE must name the built bundle"
#endif

namespace duvant::test {

using namespace duvant::host;
using namespace duvant::vst3;

inline constexpr unsigned char kClassIdBytes[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                                    0x5A, 0x70, 0x6B, 0x77, 0x44, 0x56, 0x54, 0x31};

inline Uid ClassId() {
    Uid u{};
    std::memcpy(u.bytes, kClassIdBytes, 16);
    return u;
}

inline std::unique_ptr<Vst3Module> LoadBundle() {
    std::string error;
    auto m = Vst3Module::Load(DUVANT_VST3_BUNDLE, error);
    EXPECT_TRUE(m != nullptr) << error;
    return m;
}

class BundleTest : public ::testing::Test {
public:
    void SetUp() override {
        module = LoadBundle();
        ASSERT_TRUE(module != nullptr);
    }

    std::unique_ptr<Vst3Instance> NewInstance() {
        std::string error;
        auto inst = Vst3Instance::Create(*module, ClassId(), error);
        EXPECT_TRUE(inst != nullptr) << error;
        return inst;
    }

    std::unique_ptr<Vst3Module> module;
};

}  // namespace duvant::test
