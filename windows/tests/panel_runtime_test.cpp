// The panel of the real module file as a host shows it: a real dialog of the platform's dialog
// manager inside the host's window, typed into, spun and clicked through real messages,
// committing to the host's blocks, and drawn by the platform's GDI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/user_input.h"
#include "resources/resources.h"
#include "tests/support/png_file.h"
#include "tests/support/test_host.h"

namespace lmx::testing {
namespace {

// The module file named by LMX_WIN_MODULE, loaded as COM loads it, and its class factory.
class ModuleFile {
 public:
  ModuleFile() {
    const char* path = std::getenv("LMX_WIN_MODULE");
    module_ = path ? LoadLibraryA(path) : nullptr;
    auto getClassObject = module_ ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID,
                                                                             void**)>(
                                        reinterpret_cast<void*>(
                                            GetProcAddress(module_, "DllGetClassObject")))
                                  : nullptr;
    if (getClassObject) {
      getClassObject(CLSID_LmxFire, IID_IClassFactory, reinterpret_cast<void**>(&factory_));
    }
  }
  ~ModuleFile() {
    if (factory_) factory_->Release();
    if (module_) FreeLibrary(module_);
  }
  IClassFactory* factory() const { return factory_; }

 private:
  HMODULE module_ = nullptr;
  IClassFactory* factory_ = nullptr;
};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class PanelRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(module_.factory(), nullptr) << "LMX_WIN_MODULE names the module";
    static const bool registered = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = HostProc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
      wc.lpszClassName = "LmxWindowsHost";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    frame_ = CreateWindowExA(0, "LmxWindowsHost", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                             700, 120, nullptr, nullptr, nullptr, nullptr);
    hostWindow_ = CreateWindowExA(0, "LmxWindowsHost", "", WS_CHILD | WS_VISIBLE, 10, 10, 660, 60,
                                  frame_, reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(hostWindow_, nullptr);
    ASSERT_EQ(module_.factory()->CreateInstance(nullptr, IID_IImagePlugin,
                                                reinterpret_cast<void**>(&plugin_)),
              S_OK);
    ASSERT_EQ(plugin_->QueryInterface(IID_IPluginPanel, reinterpret_cast<void**>(&panel_)), S_OK);
    ASSERT_EQ(plugin_->SetHostContext(&host_.context, &host_.clip, &host_.store, host_.instanceId),
              S_OK);
    ASSERT_EQ(plugin_->GetDefaultBlocks(&host_.store.global, &host_.store.key), S_OK);
    ASSERT_EQ(panel_->SetParameters(&host_.store.global, &host_.store.key), S_OK);
    ASSERT_EQ(panel_->CreatePanel(hostWindow_), S_OK);
    dialog_ = GetWindow(hostWindow_, GW_CHILD);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (panel_) {
      EXPECT_EQ(panel_->DestroyPanel(), S_OK);
      EXPECT_EQ(GetWindow(hostWindow_, GW_CHILD), nullptr);
      panel_->Release();
    }
    if (plugin_) plugin_->Release();
    if (frame_) DestroyWindow(frame_);
  }

  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  std::string Text(int id) const {
    char text[64] = {};
    GetWindowTextA(Item(id), text, sizeof text);
    return text;
  }

  ModuleFile module_;
  TestHost host_;
  IImagePlugin* plugin_ = nullptr;
  IPluginPanel* panel_ = nullptr;
  HWND frame_ = nullptr;
  HWND hostWindow_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(PanelRuntime, IsARealChildDialogWithTheTemplatesControls) {
  char className[32] = {};
  GetClassNameA(dialog_, className, sizeof className);
  EXPECT_STREQ(className, "#32770");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(dialog_, GWL_STYLE)) & WS_CHILD,
            static_cast<DWORD>(WS_CHILD));
  const DialogTemplate* table = FindDialogTemplate(IDD_FIRE_PANEL);
  ASSERT_NE(table, nullptr);
  for (size_t i = 0; i < table->itemCount; ++i) {
    EXPECT_NE(Item(table->items[i].id), nullptr) << table->items[i].id;
  }
  EXPECT_EQ(Text(IDC_STRENGTH_EDIT), std::to_string(host_.store.key.KeyPayload().strength));
  // Every spin took the edit before it as its buddy.
  for (int spin : {IDC_STRENGTH_SPIN, IDC_AMPLITUDE_SPIN, IDC_OPACITY_SPIN}) {
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(Item(spin), UDM_GETBUDDY, 0, 0)), Item(spin - 1))
        << spin;
  }
}

TEST_F(PanelRuntime, TypingSpinningAndClickingCommitToTheHostsBlocks) {
  ASSERT_TRUE(UserTypeText(Item(IDC_STRENGTH_EDIT), "130"));
  ASSERT_TRUE(UserPressKey(VK_RETURN));
  EXPECT_EQ(host_.store.key.KeyPayload().strength, 130);

  ASSERT_TRUE(UserClickUpDownArrow(Item(IDC_STRENGTH_SPIN), true));
  EXPECT_EQ(Text(IDC_STRENGTH_EDIT), "131");
  EXPECT_EQ(host_.store.key.KeyPayload().strength, 131);
  const int32_t opacityBefore = host_.store.key.KeyPayload().opacity;
  ASSERT_TRUE(UserClickUpDownArrow(Item(IDC_OPACITY_SPIN), false));
  EXPECT_EQ(host_.store.key.KeyPayload().opacity, opacityBefore - 1);

  // Typing without Return commits when the focus moves on.
  ASSERT_TRUE(UserTypeText(Item(IDC_DIRECTION_EDIT), "45"));
  ASSERT_TRUE(UserMoveFocus(Item(IDC_AMPLITUDE_EDIT)));
  EXPECT_EQ(host_.store.key.KeyPayload().direction, 45);

  const int32_t before = host_.store.global.GlobalPayload().burnInside;
  ASSERT_TRUE(UserClickCenter(Item(IDC_BURN_INSIDE)));
  EXPECT_EQ(host_.store.global.GlobalPayload().burnInside, before ? 0 : 1);
  EXPECT_EQ(SendMessageA(Item(IDC_BURN_INSIDE), BM_GETCHECK, 0, 0), before ? BST_UNCHECKED
                                                                           : BST_CHECKED);

  // The hit test finds the control under a screen point.
  RECT opacity;
  GetWindowRect(Item(IDC_OPACITY_EDIT), &opacity);
  POINT point = {opacity.left + 2, opacity.top + 2};
  TOOLINFOW tool = {};
  int32_t id = 0;
  ASSERT_EQ(panel_->HitTest(&point, &tool, &id), S_OK);
  EXPECT_EQ(id, IDC_OPACITY_EDIT);
}

// 0x00RRGGBB of a pixel of a 32-bit top-down capture.
uint32_t PixelAt(const std::vector<uint32_t>& pixels, int width, int x, int y) {
  return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
}

TEST_F(PanelRuntime, DrawsItsControlsAndTheThreeDefaultSwatches) {
  RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT client;
  GetClientRect(dialog_, &client);
  const int width = client.right, height = client.bottom;
  ASSERT_GT(width, 0);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // What the dialog and its children painted on the display.
  HDC window = GetDC(dialog_);
  ASSERT_TRUE(BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY));
  ReleaseDC(dialog_, window);
  GdiFlush();
  std::vector<uint32_t> pixels(static_cast<uint32_t*>(bits),
                               static_cast<uint32_t*>(bits) + static_cast<size_t>(width) * height);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);

  // Each swatch is filled with its colour (the defaults: inside, middle, outside).
  const struct {
    int id;
    uint32_t rgb;
  } swatches[] = {{IDC_INSIDE_COLOR, 0xFFFF00}, {IDC_MIDDLE_COLOR, 0xFFB400},
                  {IDC_OUTSIDE_COLOR, 0xFF6400}};
  for (const auto& swatch : swatches) {
    RECT r;
    GetWindowRect(Item(swatch.id), &r);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(PixelAt(pixels, width, (r.left + r.right) / 2, (r.top + r.bottom) / 2), swatch.rgb)
        << swatch.id;
  }
  // The edits are drawn: the Strength edit holds darker pixels (its border and digits) on a
  // lighter ground.
  RECT edit;
  GetWindowRect(Item(IDC_STRENGTH_EDIT), &edit);
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&edit), 2);
  int dark = 0;
  for (int y = edit.top; y < edit.bottom; ++y) {
    for (int x = edit.left; x < edit.right; ++x) dark += PixelAt(pixels, width, x, y) < 0x404040;
  }
  EXPECT_GT(dark, 0);

  // The picture, for people: LMX_PANEL_PNG names where it goes.
  if (const char* out = std::getenv("LMX_PANEL_PNG")) {
    PngImage png;
    png.width = width;
    png.height = height;
    png.channels = 3;
    for (uint32_t p : pixels) {
      png.pixels.insert(png.pixels.end(), {static_cast<uint8_t>(p >> 16),
                                           static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
    }
    EXPECT_TRUE(WritePng(out, png));
  }
}

}  // namespace
}  // namespace lmx::testing
