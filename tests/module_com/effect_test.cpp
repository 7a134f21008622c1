/*
 * Exercises the effect object through its COM interfaces, and the path-splitting function it
 * relies on, against fake host objects. Most tests run on a fixture that holds one effect with one
 * reference and puts the process-wide panel hooks and current parameter blocks back afterwards.
 * The path tests and the allocation-failure test need no ready-made effect and stand alone. A fake
 * panel built from plain functions records its calls in a log reached through a global pointer, so
 * a test has to set that pointer before it installs the fake hooks and release the effect before
 * the log goes out of scope.
 */
#include "module/effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/report.h"
#include "module/error_reporter.h"
#include "module/module_state.h"
#include "module/param_blocks.h"
#include "module/renderer.h"
#include "module/server.h"
#include "platform/module_file.h"
#include "platform/strings.h"
#include "tests/support/test_host.h"

namespace lmx {
namespace {

using testing::FakeParamBlockHolder;
using testing::TestHost;
using testing::Utf16ToUtf8;

// An effect object with one reference, released at the end of the test.
class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module alone has no panel (the plug-in's entry file installs it); tests may
    // install one for a while.
    hooks_ = SetPanelHooks(nullptr);
    // SetPanelHooks returns the hooks that were installed before, so clearing them and putting
    // them straight back is how the current value is read.
    SetPanelHooks(hooks_);
    currentGlobalParams = kDefaultGlobalParams;
    currentKeyParams = kDefaultKeyParams;
    ASSERT_EQ(CLmxFire::Create(nullptr, &effect_), S_OK);
    // Create hands the object out with a count of zero; this call takes the one reference that
    // TearDown gives back.
    effect_->AddRef();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an assertion in SetUp failed, and some tests release the
    // effect themselves and null the pointer, hence the check. The release comes before the hooks
    // are restored, so a panel still alive goes through the hooks the test installed.
    if (effect_) effect_->Release();
    SetPanelHooks(hooks_);
    currentGlobalParams = kDefaultGlobalParams;
    currentKeyParams = kDefaultKeyParams;
  }
  // These three helpers each pick one interface base. The effect has a separate IUnknown under
  // each of them, so a direct conversion to IUnknown* would be ambiguous.
  IPluginIdentity* identity() { return effect_; }
  IPluginPanel* panel() { return effect_; }
  IImagePlugin* plugin() { return effect_; }

  CLmxFire* effect_ = nullptr;
  const PanelHooks* hooks_ = nullptr;
};

// Asks through each of the three interfaces for each supported IID. COM identity requires the
// IUnknown answer to be the same address wherever the question starts; here that is the
// IPluginIdentity base.
TEST_F(EffectTest, QueryInterfaceAnswersTheSameObjectFromEveryInterface) {
  struct Case {
    const IID* iid;
    // Held as void* because the bases lie at different addresses within the object. The cast to
    // the exact interface must come first, or the comparison would be against the wrong address.
    void* expected;
  };
  const Case cases[] = {
      {&IID_IUnknown, static_cast<IPluginIdentity*>(effect_)},
      {&IID_IPluginIdentity, static_cast<IPluginIdentity*>(effect_)},
      {&IID_IPluginPanel, static_cast<IPluginPanel*>(effect_)},
      {&IID_IImagePlugin, static_cast<IImagePlugin*>(effect_)},
  };
  IUnknown* from[] = {identity(), panel(), plugin()};
  for (IUnknown* start : from) {
    for (const Case& c : cases) {
      void* out = nullptr;
      LONG before = effect_->refCount();
      ASSERT_EQ(start->QueryInterface(*c.iid, &out), S_OK);
      EXPECT_EQ(out, c.expected);
      EXPECT_EQ(effect_->refCount(), before + 1);
      // Gives back the reference that the successful query added, so the count is 1 again when the
      // loops end.
      static_cast<IUnknown*>(out)->Release();
    }
    for (const IID* refused : {&IID_IImageRenderer, &IID_IClassFactory, &IID_IErrorService}) {
      // A non-null start value shows that a refused query clears the output itself.
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(start->QueryInterface(*refused, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(start->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  }
  EXPECT_EQ(effect_->refCount(), 1);
}

// The render object's count stays at 1 after two calls, so a caller must not release the pointer
// it gets.
TEST_F(EffectTest, GetRendererHandsOutTheRenderObjectWithoutAReference) {
  IImageRenderer* first = nullptr;
  IImageRenderer* second = nullptr;
  ASSERT_EQ(plugin()->GetRenderer(&first), S_OK);
  ASSERT_EQ(plugin()->GetRenderer(&second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, static_cast<IImageRenderer*>(effect_->renderer()));
  EXPECT_EQ(effect_->renderer()->refCount(), 1);
  EXPECT_EQ(plugin()->GetRenderer(nullptr), E_POINTER);
}

TEST_F(EffectTest, HostContextAndRenderSourceGoToTheRenderObject) {
  TestHost host;
  ASSERT_EQ(plugin()->SetHostContext(&host.context, &host.clip, &host.store, 42), S_OK);
  CFireRenderer* renderer = effect_->renderer();
  EXPECT_EQ(renderer->hostContext(), &host.context);
  EXPECT_EQ(renderer->clipInfo(), &host.clip);
  EXPECT_EQ(renderer->paramStore(), &host.store);
  EXPECT_EQ(renderer->instanceId(), 42);
  ASSERT_EQ(plugin()->SetRenderSource(&host.source), S_OK);
  IRenderSource* source = nullptr;
  ASSERT_EQ(plugin()->GetRenderSource(&source), S_OK);
  EXPECT_EQ(source, &host.source);
  // Borrowed: no host object gained or lost a reference.
  EXPECT_EQ(host.context.refs, 1);
  EXPECT_EQ(host.source.refs, 1);
  EXPECT_EQ(host.store.refs, 1);
  ASSERT_NE(TheErrorReporter(), nullptr);
  EXPECT_EQ(TheErrorReporter()->hostContext, &host.context);
  EXPECT_EQ(TheErrorReporter()->fallbackStringId, 102);
  EXPECT_EQ(plugin()->Reserved(), S_OK);
}

// The reporter holds one host context for the whole module. An effect that goes away clears it
// only while it is still the one that effect set: releasing the first effect leaves the second
// one's context, and releasing the second leaves null.
TEST_F(EffectTest, DestroyedEffectTakesItsHostContextFromTheReporter) {
  ASSERT_NE(TheErrorReporter(), nullptr);
  TestHost host, otherHost;
  CLmxFire* other = nullptr;
  ASSERT_EQ(CLmxFire::Create(nullptr, &other), S_OK);
  other->AddRef();

  // The later SetHostContext wins; destroying the earlier effect leaves it alone.
  ASSERT_EQ(plugin()->SetHostContext(&host.context, nullptr, &host.store, 1), S_OK);
  ASSERT_EQ(other->SetHostContext(&otherHost.context, nullptr, &otherHost.store, 2), S_OK);
  effect_->Release();
  // Keeps TearDown from releasing the object a second time.
  effect_ = nullptr;
  EXPECT_EQ(TheErrorReporter()->hostContext, &otherHost.context);
  other->Release();
  EXPECT_EQ(TheErrorReporter()->hostContext, nullptr);
}

TEST_F(EffectTest, PluginInfoWritesConstantsEmptyDescriptionAndName) {
  PluginInfo info;
  // The fill pattern makes any field or text unit that GetPluginInfo fails to write show up in the
  // checks below.
  std::memset(&info, 0xCD, sizeof info);
  ASSERT_EQ(identity()->GetPluginInfo(&info), S_OK);
  EXPECT_EQ(info.structSize, 16);
  EXPECT_EQ(info.versionMajor, 3);
  EXPECT_EQ(info.versionMinor, 3);
  EXPECT_EQ(info.classId, CLSID_LmxFire);
  for (WCHAR unit : info.description) EXPECT_EQ(unit, 0);
  EXPECT_EQ(Utf16ToUtf8(info.name), "Fire");
  // "Fire" takes units 0 to 3; the terminator and the whole rest of the name must be zero, not
  // just the first unit after the text.
  for (size_t i = 4; i < 64; ++i) EXPECT_EQ(info.name[i], 0) << i;
  EXPECT_EQ(identity()->GetPluginInfo(nullptr), E_POINTER);
}

// The module is linked into the test program here, so its own path is that of the running
// executable, which /proc/self/exe gives.
TEST_F(EffectTest, ModuleDirectoryAndHelpFileComeFromTheModulesOwnPath) {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  ASSERT_FALSE(path.empty()) << error.message();
  if (path.size() >= MAX_PATH) GTEST_SKIP() << "build path longer than a module path may be";
  // The + 1 keeps the trailing slash, which is part of the directory text the module reports.
  std::string directory = path.substr(0, path.rfind('/') + 1);
  EXPECT_EQ(Utf16ToUtf8(effect_->moduleDirectory()), directory);
  const WCHAR* help = nullptr;
  ASSERT_EQ(panel()->GetHelpFile(&help), S_OK);
  EXPECT_EQ(help, effect_->helpFilePath());  // the object's own text, not a copy
  EXPECT_EQ(Utf16ToUtf8(help), directory + "module_com_tests.hlp");
  HINSTANCE instance = nullptr;
  ASSERT_EQ(panel()->GetModuleInstance(&instance), S_OK);
  EXPECT_EQ(instance, ModuleInstance());
  EXPECT_NE(instance, nullptr);
}

// The length is counted in UTF-16 units and works both ways: on entry the buffer's capacity
// including the terminator, on return the text's length without it. A null buffer only asks for
// the length. For a text of 20 units a capacity of 20 is refused and 21 is enough.
TEST_F(EffectTest, GetModuleDirectoryBufferContract) {
  int32_t units = lstrlenW(effect_->moduleDirectory());
  ASSERT_GT(units, 0);
  EXPECT_EQ(identity()->GetModuleDirectory(nullptr, nullptr), E_INVALIDARG);

  int32_t length = 12345;
  ASSERT_EQ(identity()->GetModuleDirectory(nullptr, &length), S_OK);
  EXPECT_EQ(length, units);

  // No room for the terminator: refused, nothing written.
  std::vector<WCHAR> buffer(units + 2, u'#');
  for (int32_t given : {units, 0, -1}) {
    // Set again on each pass because the argument is also an output; a refusal must leave it as
    // given.
    length = given;
    EXPECT_EQ(identity()->GetModuleDirectory(buffer.data(), &length), E_INVALIDARG) << given;
    EXPECT_EQ(length, given);
    EXPECT_EQ(buffer, std::vector<WCHAR>(units + 2, u'#'));
  }
  length = units + 1;
  ASSERT_EQ(identity()->GetModuleDirectory(buffer.data(), &length), S_OK);
  EXPECT_EQ(length, units);
  EXPECT_EQ(Utf16ToUtf8(buffer.data()), Utf16ToUtf8(effect_->moduleDirectory()));
  // The buffer is one unit larger than the stated capacity, and this spare unit shows that nothing
  // was written beyond it.
  EXPECT_EQ(buffer[units + 1], u'#');
}

// Windows paths end directories with a backslash as well as a slash; elsewhere a backslash is
// part of a name. Either way the last separator of the platform's ends the directory.
TEST(ModulePaths, TheLastOfThePlatformsSeparatorsEndsTheDirectory) {
  for (const char* separator = kPathSeparators; *separator; ++separator) {
    for (const char* other : {"/", "\\"}) {
      // With '/' as separator and a backslash as the other character this gives "C:\dir/x.y.dll":
      // the directory is "C:\dir/" and only the last extension is replaced, giving "x.y.hlp".
      const std::string path = std::string("C:") + other + "dir" + *separator + "x.y.dll";
      WCHAR directory[MAX_PATH], help[MAX_PATH];
      ComputeModulePaths(path.c_str(), directory, help);
      const std::string dir = path.substr(0, path.size() - std::strlen("x.y.dll"));
      EXPECT_EQ(Utf16ToUtf8(directory), dir) << path;
      EXPECT_EQ(Utf16ToUtf8(help), dir + "x.y.hlp") << path;
    }
  }
  // A character that is no separator here stays in the file's name.
  if (std::string_view(kPathSeparators).find('\\') == std::string_view::npos) {
    WCHAR directory[MAX_PATH], help[MAX_PATH];
    ComputeModulePaths("/opt/a\\b.so", directory, help);
    EXPECT_EQ(Utf16ToUtf8(directory), "/opt/");
    EXPECT_EQ(Utf16ToUtf8(help), "/opt/a\\b.hlp");
  }
}

// The extension is looked for only after the last separator, so the dot in "/opt/v1.2/lmxfire"
// does not count and ".hlp" is appended. A name such as ".so" is all extension and becomes ".hlp".
TEST(ModulePaths, SplitsAsTheRuntimeSplitsPaths) {
  struct Case {
    std::string path;
    std::string directory;
    std::string help;
  };
  // The stem is 256 characters long. Behind a slash and with two of them dropped it makes 255, so
  // ".hlp" brings the help path to 259 units, the longest that still fits with its terminator.
  const std::string longStem(MAX_PATH - 1 - 3, 'a');  // + ".so" = 259 bytes: fits
  // Appended rather than concatenated: gcc 12 warns falsely on "/" + std::string.
  auto join = [](std::string a, const std::string& b, const char* c) {
    return a.append(b).append(c);
  };
  const Case cases[] = {
      {"/usr/lib/lmxfire.so", "/usr/lib/", "/usr/lib/lmxfire.hlp"},
      {"/opt/v1.2/lmxfire", "/opt/v1.2/", "/opt/v1.2/lmxfire.hlp"},
      {"/opt/lmx.fire.so", "/opt/", "/opt/lmx.fire.hlp"},
      {"/opt/.so", "/opt/", "/opt/.hlp"},
      {"lmxfire.so", "", "lmxfire.hlp"},
      {"/lmxfire.so", "/", "/lmxfire.hlp"},
      {"/d\xC3\xA9j\xC3\xA0/x.so", "/d\xC3\xA9j\xC3\xA0/", "/d\xC3\xA9j\xC3\xA0/x.hlp"},
      // 259 bytes fit; the help path would need 261 and stays empty.
      {longStem + ".so", "", ""},
      {join("/", longStem.substr(2), ".s"), "/", join("/", longStem.substr(2), ".hlp")},
      // 260 bytes leave no room for the terminator: both empty.
      {join("/", longStem, ".so"), "", ""},
  };
  for (const Case& c : cases) {
    WCHAR directory[MAX_PATH], help[MAX_PATH];
    // Filling both buffers first means the zero checked in the last unit must have been written by
    // the function, even when the result is short or empty.
    std::memset(directory, 0x55, sizeof directory);
    std::memset(help, 0x55, sizeof help);
    ComputeModulePaths(c.path.c_str(), directory, help);
    EXPECT_EQ(Utf16ToUtf8(directory), c.directory) << c.path;
    EXPECT_EQ(Utf16ToUtf8(help), c.help) << c.path;
    EXPECT_EQ(directory[MAX_PATH - 1], 0);
    EXPECT_EQ(help[MAX_PATH - 1], 0);
  }
  WCHAR directory[MAX_PATH], help[MAX_PATH];
  // A null path is accepted and gives two empty strings.
  ComputeModulePaths(nullptr, directory, help);
  EXPECT_EQ(directory[0], 0);
  EXPECT_EQ(help[0], 0);
}

// With no hooks installed, creating a panel fails, while hit testing still succeeds and answers -1
// for no control. DestroyPanel succeeds with nothing to destroy and also drops the parameter
// pointers, which until then refer to the module's current blocks.
TEST_F(EffectTest, WithoutAPanel) {
  EXPECT_EQ(panel()->CreatePanel(nullptr), E_FAIL);
  EXPECT_EQ(panel()->CreatePanel(reinterpret_cast<HWND>(0x1234)), E_FAIL);  // not a window
  // The module never installs its panel itself; that the plug-in does is checked where it
  // is loaded.
  EXPECT_EQ(hooks_, nullptr);
  int32_t control = 99;
  POINT point{10, 10};
  EXPECT_EQ(panel()->HitTest(&point, nullptr, &control), S_OK);
  EXPECT_EQ(control, -1);
  EXPECT_EQ(effect_->params().global, &currentGlobalParams);
  EXPECT_EQ(effect_->params().key, &currentKeyParams);
  EXPECT_EQ(panel()->DestroyPanel(), S_OK);
  EXPECT_EQ(effect_->params().global, nullptr);
  EXPECT_EQ(effect_->params().key, nullptr);
}

// A panel that records what the effect object does with it.
struct PanelLog {
  std::vector<std::string> calls;
  FireParamRefs* params = nullptr;
  IParamStore* store = nullptr;
  int32_t instanceId = 0;
  bool failCreate = false;
  int live = 0;
};
// The hooks are bare function pointers with no context argument, so the fakes can reach the
// running test's log only through this global.
PanelLog* g_log = nullptr;
// Supplies distinct addresses to serve as panel handles; the fakes never read through them. The
// live count is the index, so no more than four panels may be alive at once.
int g_panels[4];

PanelObject* CreateFake(HWND, FireParamRefs* params, IParamStore* store, int32_t instanceId) {
  g_log->calls.push_back("create");
  // The call is logged before the failure, so a failed attempt still appears in the sequence, but
  // it does not raise the live count.
  if (g_log->failCreate) return nullptr;
  g_log->params = params;
  g_log->store = store;
  g_log->instanceId = instanceId;
  return reinterpret_cast<PanelObject*>(&g_panels[g_log->live++]);
}
void DestroyFake(PanelObject*) {
  g_log->calls.push_back("destroy");
  --g_log->live;
}
void RefreshFake(PanelObject*, FireParamRefs* params) {
  g_log->calls.push_back("refresh");
  g_log->params = params;
}
void HitTestFake(PanelObject*, POINT*, TOOLINFOW*, int32_t* id) {
  g_log->calls.push_back("hit");
  *id = 5003;
}
const PanelHooks kFakePanel = {CreateFake, DestroyFake, RefreshFake, HitTestFake};

// Follows one effect through creating, replacing, hit testing, refreshing, failing and final
// release, checking which state reaches the panel and in what order.
TEST_F(EffectTest, PanelSeamCarriesTheEffectsState) {
  PanelLog log;
  g_log = &log;
  SetPanelHooks(&kFakePanel);
  TestHost host;
  ASSERT_EQ(plugin()->SetHostContext(&host.context, &host.clip, &host.store, 9), S_OK);
  // A made-up handle will do, because CreateFake ignores its parent.
  HWND parent = reinterpret_cast<HWND>(0x1234);

  ASSERT_EQ(panel()->CreatePanel(parent), S_OK);
  EXPECT_EQ(log.store, &host.store);
  EXPECT_EQ(log.instanceId, 9);
  EXPECT_EQ(log.params->global, &currentGlobalParams);
  // A second panel replaces the first instead of leaving it alive.
  ASSERT_EQ(panel()->CreatePanel(parent), S_OK);
  EXPECT_EQ(log.live, 1);

  int32_t control = 0;
  ASSERT_EQ(panel()->HitTest(nullptr, nullptr, &control), S_OK);
  EXPECT_EQ(control, 5003);

  std::vector<uint8_t> globalBytes = testing::GlobalBlockBytes(kDefaultGlobalParams);
  FakeParamBlockHolder global(&host.recorder, "g", globalBytes);
  FakeParamBlockHolder key(&host.recorder, "k", testing::KeyBlockBytes(kDefaultKeyParams));
  ASSERT_EQ(panel()->SetParameters(&global, &key), S_OK);
  // The panel is given a pointer into the holder's own bytes, where the parameters start at offset
  // 152, not a copy. The holder therefore has to outlive its use by the panel.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(log.params->global), global.bytes.data() + 152);

  host.recorder.Fail("g.GetBlock", E_ACCESSDENIED);
  // The holder's error code comes back unchanged, and the panel is not refreshed: the sequence
  // below has a single "refresh".
  EXPECT_EQ(panel()->SetParameters(&global, &key), E_ACCESSDENIED);

  log.failCreate = true;
  EXPECT_EQ(panel()->CreatePanel(parent), E_FAIL);
  // The old panel is destroyed before the new one is tried, so a failed creation leaves none.
  EXPECT_EQ(log.live, 0);
  log.failCreate = false;
  ASSERT_EQ(panel()->CreatePanel(parent), S_OK);
  // Released here and not in TearDown, because DestroyFake writes to the log, a local that is gone
  // by then.
  effect_->Release();  // the panel goes with the object
  effect_ = nullptr;
  EXPECT_EQ(log.live, 0);
  // The second "create" follows a "destroy" because of the replacement. The two adjacent "create"
  // entries are the failed attempt and the next one, which had no panel to destroy first.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"create", "destroy", "create", "hit", "refresh",
                                                 "destroy", "create", "create", "destroy"}));
  g_log = nullptr;
}

TEST_F(EffectTest, BlocksGoThroughTheParameterBlocks) {
  TestHost host;
  FakeParamBlockHolder global(&host.recorder, "g");
  FakeParamBlockHolder key(&host.recorder, "k");
  ASSERT_EQ(plugin()->GetDefaultBlocks(&global, &key), S_OK);
  EXPECT_EQ(key.KeyPayload().strength, kDefaultKeyParams.strength);
  EXPECT_EQ(global.GlobalPayload().softEdge, kDefaultGlobalParams.softEdge);

  FireKeyParams a = kDefaultKeyParams, b = kDefaultKeyParams;
  a.strength = 10;
  b.strength = 30;
  FakeParamBlockHolder keyA(&host.recorder, "a", testing::KeyBlockBytes(a));
  FakeParamBlockHolder keyB(&host.recorder, "b", testing::KeyBlockBytes(b));
  FakeParamBlockHolder out(&host.recorder, "out", testing::KeyBlockBytes(kDefaultKeyParams));
  // Halfway between 10 and 30: 10 + 0.5 * (30 - 10) = 20.
  ASSERT_EQ(plugin()->InterpolateBlocks(nullptr, &keyA, &keyB, 0.5f, &out), S_OK);
  EXPECT_EQ(out.KeyPayload().strength, 20);
}

TEST(EffectCreation, RenderObjectAllocationFailureIsReportedAt4_35) {
  struct Report {
    int32_t errorClass, errorCode, sourceId, sourceLine;
  };
  // Static because the sink below has to convert to a plain function pointer and so cannot capture
  // a local. It keeps its contents if the test is repeated in one process, hence the clear.
  static std::vector<Report> reports;
  reports.clear();
  ReportSink previous = SetReportSink(
      [](void*, int32_t errorClass, int32_t errorCode, int32_t sourceId, int32_t sourceLine) {
        reports.push_back({errorClass, errorCode, sourceId, sourceLine});
        return S_OK;
      });
  // Baselines for both passes: a failed Create must free what it had already allocated and give
  // back any module lock it took.
  long liveBefore = allocation_faults::LiveBlocks();
  LONG locksBefore = ModuleLockCount();
  // The first allocation is the effect object, the second its render object.
  for (long nth : {1L, 2L}) {
    reports.clear();
    // Starts non-null to show that Create clears the output on failure.
    CLmxFire* effect = reinterpret_cast<CLmxFire*>(1);
    allocation_faults::FailNth(nth);
    EXPECT_EQ(CLmxFire::Create(nullptr, &effect), E_OUTOFMEMORY) << nth;
    allocation_faults::Reset();
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(allocation_faults::LiveBlocks(), liveBefore) << nth;
    EXPECT_EQ(ModuleLockCount(), locksBefore) << nth;
    if (nth == 1) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].errorClass, 0);
      EXPECT_EQ(reports[0].errorCode, 1);
      EXPECT_EQ(reports[0].sourceId, 4);
      EXPECT_EQ(reports[0].sourceLine, 35);
    }
  }
  // The sink is shared by the whole process, so the earlier one must be back before other tests
  // run.
  SetReportSink(previous);
}

}  // namespace
}  // namespace lmx
