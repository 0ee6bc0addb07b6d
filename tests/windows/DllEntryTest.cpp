// The plug-in DLL's entry routine under the Windows loader.
#include <gtest/gtest.h>

#include <windows.h>

namespace {

// A DllMain the start-up code never calls (misspelt, or left out of the link) leaves it null.
TEST(DllEntry, KeepsTheHandleTheLoaderGaveTheModule) {
    HMODULE module = LoadLibraryW(L"duvant_dllmain_probe.dll");  // next to this program
    ASSERT_NE(module, nullptr) << "LoadLibraryW error " << GetLastError();
    auto probe = reinterpret_cast<void* (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "ProbeLoadedModule")));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), static_cast<void*>(module));
    FreeLibrary(module);
}

}  // namespace
