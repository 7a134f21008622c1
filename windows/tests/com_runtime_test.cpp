// The module as the platform's own COM runtime sees it: registered through its entry point,
// created by class identifier, by program identifier and through the component categories
// manager, and unloaded by CoFreeUnusedLibraries once the last object is gone.
#include <comcat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/interfaces.h"
#include "platform/com.h"

namespace lmx {
namespace {

constexpr char kModuleName[] = "LMXFIRE.DLL";

// The module file named by LMX_WIN_MODULE.
std::string ModulePath() {
  const char* path = std::getenv("LMX_WIN_MODULE");
  return path ? path : "";
}

// Calls one of the module's exported entry points and unloads it again.
HRESULT CallEntry(const char* name) {
  HMODULE module = LoadLibraryA(ModulePath().c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, name)));
  HRESULT hr = entry ? entry() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

bool ModuleLoaded() { return GetModuleHandleA(kModuleName) != nullptr; }

class ComRuntime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK); }
  static void TearDownTestSuite() { EXPECT_EQ(CallEntry("DllUnregisterServer"), S_OK); }

  void SetUp() override {
    ASSERT_FALSE(ModulePath().empty()) << "LMX_WIN_MODULE names the module";
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_FALSE(ModuleLoaded());
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded()) << "every object is released, so the module goes";
    CoUninitialize();
  }

  // Creates the effect and checks that it is the image plug-in.
  static void ExpectCreates(REFCLSID clsid) {
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(ModuleLoaded());
    IImagePlugin* plugin = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IImagePlugin, reinterpret_cast<void**>(&plugin)), S_OK);
    IImageRenderer* renderer = nullptr;
    if (plugin) {
      EXPECT_EQ(plugin->GetRenderer(&renderer), S_OK);
      EXPECT_NE(renderer, nullptr);
      plugin->Release();
    }
    object->Release();
  }
};

TEST_F(ComRuntime, CreatesTheEffectByClassIdentifier) { ExpectCreates(CLSID_LmxFire); }

// The versioned identifier names the class; the version-independent one names the current
// version only (CurVer), which the runtime's CLSIDFromProgID does not follow everywhere, so a
// host reads CurVer first.
std::wstring CurrentVersionOf(const char* progId) {
  char value[64] = {};
  LONG size = sizeof value;
  std::string key = std::string(progId) + "\\CurVer";
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return L"";
  return std::wstring(value, value + std::strlen(value));
}

TEST_F(ComRuntime, ProgramIdentifiersNameTheClass) {
  std::wstring current = CurrentVersionOf("LMX.Fire");
  EXPECT_EQ(current, L"LMX.Fire.1");
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(current.c_str(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_LmxFire));
  ExpectCreates(clsid);
  wchar_t* progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_LmxFire, &progId), S_OK);
  EXPECT_EQ(std::wstring(progId), L"LMX.Fire.1");
  CoTaskMemFree(progId);
  CLSID none{};
  EXPECT_NE(CLSIDFromProgID(L"LMX.Nothing", &none), S_OK);
}

TEST_F(ComRuntime, TheCategoryManagerFindsTheImagePlugin) {
  ICatInformation* categories = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICatInformation, reinterpret_cast<void**>(&categories)),
            S_OK);
  CATID wanted = CATID_ImagePlugins;
  IEnumCLSID* found = nullptr;
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &wanted, static_cast<ULONG>(-1), nullptr,
                                                &found),
            S_OK);
  std::vector<CLSID> classes;
  CLSID clsid;
  ULONG fetched = 0;
  while (found->Next(1, &clsid, &fetched) == S_OK && fetched == 1) classes.push_back(clsid);
  found->Release();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(classes[0], CLSID_LmxFire));
  // The category's description is the one the module registered.
  wchar_t* description = nullptr;
  ASSERT_EQ(categories->GetCategoryDesc(wanted, 0x409, &description), S_OK);
  EXPECT_EQ(std::wstring(description), L"Orvane Lumivex Image Plugins");
  CoTaskMemFree(description);
  categories->Release();
  ExpectCreates(classes[0]);
}

TEST_F(ComRuntime, StaysLoadedWhileAnObjectOrALockLives) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_LmxFire, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ModuleLoaded()) << "an object and a lock";
  object->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ModuleLoaded()) << "a lock";
  // The lock goes through a fresh factory: the module's own is still the same object.
  ASSERT_EQ(CoGetClassObject(CLSID_LmxFire, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
}

}  // namespace
}  // namespace lmx
