// The panel as the host reaches it: through the effect object's IPluginPanel.
#include <gtest/gtest.h>

#include "module/effect.h"
#include "module/renderer.h"
#include "resources/resources.h"
#include "tests/panel/panel_fixture.h"

namespace lmx::testing {
namespace {

class EffectPanelTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    previousHooks_ = SetPanelHooks(FirePanelHooks());
    savedGlobal_ = currentGlobalParams;
    savedKey_ = currentKeyParams;
    ASSERT_EQ(CLmxFire::Create(nullptr, &effect_), S_OK);
    effect_->AddRef();
    ASSERT_EQ(effect_->SetHostContext(&context, &host.clip, &host.store, host.instanceId), S_OK);
    SetReporterHostContext(&context, IDS_NO_ERROR_SERVICE);
  }
  void TearDown() override {
    if (effect_) effect_->Release();
    SetPanelHooks(previousHooks_);
    currentGlobalParams = savedGlobal_;
    currentKeyParams = savedKey_;
    PanelTest::TearDown();
  }
  IPluginPanel* plugin() { return effect_; }
  // The panel's window inside the host window, if there is one.
  HWND PanelWindow() { return GetWindow(HostWindow(), GW_CHILD); }
  std::string EditText(int id) {
    char text[kMaxWindowText];
    GetWindowTextA(GetDlgItem(PanelWindow(), id), text, sizeof text);
    return text;
  }

  CLmxFire* effect_ = nullptr;

 private:
  const PanelHooks* previousHooks_ = nullptr;
  FireGlobalParams savedGlobal_;
  FireKeyParams savedKey_;
};

TEST_F(EffectPanelTest, CreateShowRefreshHitTestAndDestroy) {
  EXPECT_EQ(plugin()->CreatePanel(nullptr), E_FAIL);
  EXPECT_EQ(plugin()->CreatePanel(reinterpret_cast<HWND>(0x1234)), E_FAIL);  // not a window
  EXPECT_EQ(PanelWindow(), nullptr);

  ASSERT_EQ(plugin()->CreatePanel(HostWindow()), S_OK);
  ASSERT_NE(PanelWindow(), nullptr);
  EXPECT_EQ(EditText(IDC_STRENGTH_EDIT), std::to_string(currentKeyParams.strength));

  // The host shows a key frame: the panel follows, and edits go to the host's blocks.
  FireKeyParams shown = kDefaultKeyParams;
  shown.strength = 120;
  host.store.key.bytes = KeyBlockBytes(shown);
  ASSERT_EQ(plugin()->SetParameters(&host.store.global, &host.store.key), S_OK);
  EXPECT_EQ(EditText(IDC_STRENGTH_EDIT), "120");
  ASSERT_TRUE(UserTypeText(GetDlgItem(PanelWindow(), IDC_STRENGTH_EDIT), "130"));
  ASSERT_TRUE(UserPressKey(VK_RETURN));
  EXPECT_EQ(host.store.key.KeyPayload().strength, 130);

  RECT opacity;
  GetWindowRect(GetDlgItem(PanelWindow(), IDC_OPACITY_EDIT), &opacity);
  POINT point = {opacity.left + 2, opacity.top + 2};
  TOOLINFOW tool = {};
  int32_t id = 0;
  ASSERT_EQ(plugin()->HitTest(&point, &tool, &id), S_OK);
  EXPECT_EQ(id, IDC_OPACITY_EDIT);
  EXPECT_EQ(tool.hwnd, Frame());

  ASSERT_EQ(plugin()->DestroyPanel(), S_OK);
  EXPECT_EQ(PanelWindow(), nullptr);
  EXPECT_EQ(effect_->params().key, nullptr);
  ASSERT_EQ(plugin()->HitTest(&point, &tool, &id), S_OK);
  EXPECT_EQ(id, -1);

  // Again before the next SetParameters: the current parameters (the last loaded) are shown.
  ASSERT_EQ(plugin()->CreatePanel(HostWindow()), S_OK);
  EXPECT_EQ(EditText(IDC_STRENGTH_EDIT), "120");
  // The object takes its panel with it.
  effect_->Release();
  effect_ = nullptr;
  EXPECT_EQ(PanelWindow(), nullptr);
}

TEST_F(EffectPanelTest, APanelBeforeSetHostContextWritesNothing) {
  CLmxFire* fresh = nullptr;
  ASSERT_EQ(CLmxFire::Create(nullptr, &fresh), S_OK);
  fresh->AddRef();
  ASSERT_EQ(fresh->CreatePanel(HostWindow()), S_OK);
  host.recorder.Clear();
  ASSERT_TRUE(UserClickUpDownArrow(GetDlgItem(PanelWindow(), IDC_STRENGTH_SPIN), true));
  EXPECT_EQ(EditText(IDC_STRENGTH_EDIT), std::to_string(currentKeyParams.strength + 1));
  EXPECT_EQ(host.recorder.Count("store.BeginEdit"), 0);
  fresh->Release();
}

TEST_F(EffectPanelTest, CreatePanelFailsCleanlyWhenMemoryRunsOut) {
  long live = allocation_faults::LiveBlocks();
  int windows = LiveWindowCount();
  for (long nth = 1;; ++nth) {
    allocation_faults::FailNth(nth);
    HRESULT hr = plugin()->CreatePanel(HostWindow());
    allocation_faults::Reset();
    if (SUCCEEDED(hr)) break;
    EXPECT_EQ(hr, E_FAIL) << nth;
    EXPECT_EQ(allocation_faults::LiveBlocks(), live) << nth;
    EXPECT_EQ(LiveWindowCount(), windows) << nth;
    ASSERT_LT(nth, 200);
  }
  EXPECT_NE(PanelWindow(), nullptr);
}

}  // namespace
}  // namespace lmx::testing
