// lmxfire preview: the clip playing in a loop beside the effect's own panel. Every change made
// in the panel goes to the host's blocks and into the frames rendered next.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/panel_host.h"
#include "cli/preview_command.h"
#include "cli/preview_frames.h"
#include "cli/preview_screen.h"
#include "cli/scene.h"
#include "host/interrupt.h"
#include "platform/commdlg.h"
#include "platform/gdi.h"

namespace lmx::cli {

namespace {

// The bar below the panel.
constexpr int kPlayId = 1001;
constexpr int kBackId = 1002;
constexpr int kForwardId = 1003;
constexpr int kFrameLabelId = 1004;
constexpr int kCopyId = 1005;
constexpr int kBarHeight = 18;
// The colour chooser's controls.
constexpr int kPresetId = 2000;  // and the 15 after it
constexpr int kPresetCount = 16;
constexpr int kChannelEditId = 2101;  // red, green, blue
constexpr int kCurrentSwatchId = 2200;
constexpr char kTooltipClass[] = "LmxPreviewTooltip";
constexpr uint32_t kTooltipDelayMs = 600;

// Flame colours offered by the chooser, besides the three channels typed in.
constexpr COLORREF kPresets[kPresetCount] = {
    RGB(255, 255, 0),   RGB(255, 180, 0),   RGB(255, 100, 0), RGB(255, 255, 255),
    RGB(255, 255, 160), RGB(255, 215, 0),   RGB(255, 140, 0), RGB(255, 40, 0),
    RGB(200, 0, 0),     RGB(120, 0, 0),     RGB(255, 0, 160), RGB(150, 40, 255),
    RGB(40, 90, 255),   RGB(120, 220, 255), RGB(60, 230, 80), RGB(0, 0, 0),
};

using Clock = std::chrono::steady_clock;

class Preview;
Preview* g_preview = nullptr;  // one preview a process; the window layer's callbacks find it

// The panel effect's host context: the range message is shown in the window.
class PanelContext final : public IHostContext {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(CreateImage)(IHostImage** image) override { return inner_.CreateImage(image); }
  STDMETHOD(GetQuality)(int32_t* quality) override { return inner_.GetQuality(quality); }
  STDMETHOD(GetColorQuality)(int32_t* quality) override { return inner_.GetColorQuality(quality); }
  STDMETHOD(CreateProgress)
  (IHostProgress** progress, int32_t units, int32_t cancellable, int32_t reserved) override {
    return inner_.CreateProgress(progress, units, cancellable, reserved);
  }
  STDMETHOD(ShowRangeError)
  (HWND panel, int32_t controlId, int32_t min, int32_t max, int32_t value) override;
  STDMETHOD(ShowMessage)
  (const WCHAR* text, uint32_t iconFlags, int32_t sourceId, int32_t sourceLine) override {
    return inner_.ShowMessage(text, iconFlags, sourceId, sourceLine);
  }

 private:
  volatile LONG refs_ = 1;
  host::HostContext inner_;
};

HRESULT PanelContext::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown)) {
    *object = static_cast<IHostContext*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

LRESULT TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HBRUSH face = CreateSolidBrush(RGB(255, 255, 225));
  if (dc && face) {
    HGDIOBJ oldBrush = SelectObject(dc, face);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    RECT r;
    GetClientRect(window, &r);
    Rectangle(dc, 0, 0, r.right, r.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    char text[kMaxWindowText];
    int length = GetWindowTextA(window, text, sizeof text);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 4, 2, text, length);
  }
  if (face) DeleteObject(face);
  EndPaint(window, &paint);
  return 0;
}

// The size of one line of text in the dialog font.
SIZE TextSize(const std::string& text) {
  SIZE size = {0, 0};
  HDC dc = GetDC(nullptr);
  if (dc) {
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ReleaseDC(nullptr, dc);
  }
  return size;
}

HWND AddControl(HWND parent, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int w, int h,
                int id) {
  return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

class Preview {
 public:
  int Run(const CommandLine& line);

  void ShowRangeMessage(HWND panel, int32_t controlId, int32_t min, int32_t max, int32_t value);
  int ChooseColour(HWND dialog, CHOOSECOLORA* chooser);
  intptr_t DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  bool HostMessage(HWND window, UINT message, WPARAM wParam, LRESULT* result);

 private:
  // One turn of the loop: input for `root`'s windows, playback, drawing. False once the
  // preview is to end.
  bool Turn(HWND root);
  // A modal window's loop; its answer (IDCANCEL when the preview ends meanwhile).
  int RunModal(HWND modal);
  int32_t Current() const;
  void TogglePlay();
  void StepBy(int32_t delta);
  void ShowState();
  void UpdateTooltip(HWND root);
  void OnCommit(const uint8_t* global, uint32_t globalSize, const uint8_t* key, uint32_t keySize);
  void FollowFrame(HWND root);
  void CopyCommand();
  void SetChooserColour(COLORREF colour, bool edits);

  const CommandLine* line_ = nullptr;
  RenderOptions o_;
  PreviewFrames frames_;
  PreviewScreen screen_;
  PanelHost panel_;
  PanelContext context_;
  HWND playButton_ = nullptr;
  HWND frameLabel_ = nullptr;
  HWND tooltip_ = nullptr;
  HWND lastFocus_ = nullptr;
  uint32_t tooltipFor_ = 0;  // the mouse rest it was shown for
  bool playing_ = true;
  Clock::time_point playStart_ = Clock::now();
  int32_t pausedAt_ = 0;
  std::shared_ptr<const ShownFrame> shown_;
  std::string shownState_;
  Clock::time_point lastPresent_ = Clock::now();
  bool quit_ = false;
  int status_ = kExitOk;
  int modalAnswer_ = 0;
  // What the panel shows: the payloads of its blocks as last committed or shown, and the
  // frame whose key values they are.
  std::vector<uint8_t> lastGlobal_, lastKey_;
  int32_t panelFrame_ = 0;
  uint64_t generation_ = 1;  // of the parameters in o_, the clip as edited
  // The colour chooser while it is up.
  HWND chooser_ = nullptr;
  COLORREF chooserColour_ = 0;
  bool settingEdits_ = false;
};

HRESULT PanelContext::ShowRangeError(HWND panel, int32_t controlId, int32_t min, int32_t max,
                                     int32_t value) {
  if (!g_preview) return E_FAIL;
  g_preview->ShowRangeMessage(panel, controlId, min, max, value);
  return S_OK;
}

intptr_t DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_preview ? g_preview->DialogMessage(dialog, message, wParam, lParam) : FALSE;
}

int ChooserUser(HWND dialog, CHOOSECOLORA* chooser, void*) {
  return g_preview ? g_preview->ChooseColour(dialog, chooser) : IDCANCEL;
}

struct RangeContext {
  Preview* preview;
  std::string name;
  std::string limits;
};

// ---- The loop ----

int32_t Preview::Current() const {
  if (!playing_) return pausedAt_;
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - playStart_).count();
  const int64_t count = o_.last - o_.first + 1;
  const int64_t frames = ms * o_.fps.numerator / (int64_t{1000} * o_.fps.denominator);
  return o_.first + static_cast<int32_t>(frames % count);
}

void Preview::TogglePlay() {
  if (playing_) {
    pausedAt_ = Current();
    playing_ = false;
  } else {
    const int64_t ms =
        static_cast<int64_t>(pausedAt_ - o_.first) * 1000 * o_.fps.denominator / o_.fps.numerator;
    playStart_ = Clock::now() - std::chrono::milliseconds(ms);
    playing_ = true;
  }
  SetWindowTextA(playButton_, playing_ ? "Pause" : "Play");
  ShowState();
}

void Preview::StepBy(int32_t delta) {
  if (playing_) TogglePlay();
  const int32_t count = o_.last - o_.first + 1;
  pausedAt_ = o_.first + ((pausedAt_ - o_.first + delta) % count + count) % count;
  ShowState();
}

// The frame on screen, in the bar and in the window's title.
void Preview::ShowState() {
  const int32_t frame = shown_ ? shown_->frame : Current();
  const std::string label = "Frame " + std::to_string(frame) + " of " + std::to_string(o_.first) +
                            "-" + std::to_string(o_.last);
  const std::string state = "lmxfire preview - frame " + std::to_string(frame) +
                            (playing_ ? "" : " (paused)") + (shown_ ? "" : " (rendering)");
  if (state == shownState_) return;
  shownState_ = state;
  SetWindowTextA(frameLabel_, label.c_str());
  screen_.SetTitle(state);
}

void Preview::UpdateTooltip(HWND root) {
  POINT at;
  uint32_t since = 0;
  const bool resting = root == panel_.window() && screen_.MouseRest(&at, &since);
  if (tooltip_ && (!resting || since != tooltipFor_)) {
    DestroyWindow(tooltip_);
    tooltip_ = nullptr;
  }
  if (tooltip_ || !resting || since == tooltipFor_) return;
  if (screen_.NowMs() - since < kTooltipDelayMs) return;
  tooltipFor_ = since;
  // The host window lies at the screen's origin: its points are screen points.
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  int32_t id = -1;
  if (FAILED(panel_.plugin()->HitTest(&at, &info, &id)) || id <= 0) return;
  const std::string text = panel_.ControlText(id, false);
  if (text.empty()) return;
  const SIZE size = TextSize(text);
  tooltip_ = CreateWindowExA(0, kTooltipClass, text.c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                             size.cx + 8, size.cy + 4, panel_.window(), nullptr, nullptr, nullptr);
}

bool Preview::Turn(HWND root) {
  switch (screen_.Pump(root, 8)) {
    case PreviewScreen::Request::kQuit:
      quit_ = true;
      break;
    case PreviewScreen::Request::kEscape:
      if (root == panel_.window())
        quit_ = true;
      else
        modalAnswer_ = IDCANCEL;
      break;
    case PreviewScreen::Request::kReturn:
      if (root != panel_.window()) modalAnswer_ = IDOK;
      break;
    case PreviewScreen::Request::kTogglePlay:
      TogglePlay();
      break;
    case PreviewScreen::Request::kStepBack:
      StepBy(-1);
      break;
    case PreviewScreen::Request::kStepForward:
      StepBy(1);
      break;
    case PreviewScreen::Request::kNone:
      break;
  }
  if (host::Interrupted()) {
    quit_ = true;
    status_ = kExitInterrupted;
  }
  const HRESULT failure = frames_.TakeFailure();
  if (FAILED(failure) && status_ == kExitOk) {
    status_ = EffectFailure("rendering", failure);
    quit_ = true;
  }
  const int32_t frame = Current();
  frames_.Want(frame);
  std::shared_ptr<const ShownFrame> ready = frames_.Ready(frame);
  // A frame that is not ready in time is dropped: the last one stays on screen.
  bool redraw = screen_.Touched() || Clock::now() - lastPresent_ > std::chrono::milliseconds(250);
  if (ready && ready != shown_) {
    shown_ = ready;
    screen_.ShowFrame(*ready);
    redraw = true;
  }
  FollowFrame(root);
  // A field that gets the focus from anything but a click (Tab, the end of a range message)
  // has its text selected, ready to be typed over, as a dialog's fields do.
  HWND focus = GetFocus();
  if (focus != lastFocus_ && focus && (SendMessageA(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
    SendMessageA(focus, EM_SETSEL, 0, -1);
  lastFocus_ = focus;
  ShowState();
  HWND tooltip = tooltip_;
  UpdateTooltip(root);
  if (redraw || tooltip != tooltip_) {
    screen_.Present(root != panel_.window() ? root : nullptr, tooltip_);
    lastPresent_ = Clock::now();
  }
  return !quit_;
}

int Preview::RunModal(HWND modal) {
  modalAnswer_ = 0;
  while (modalAnswer_ == 0 && IsWindow(modal) && Turn(modal)) {
  }
  const int answer = quit_ || modalAnswer_ == 0 ? IDCANCEL : modalAnswer_;
  modalAnswer_ = 0;
  return answer;
}

// ---- The host window: the bar's buttons ----

bool Preview::HostMessage(HWND, UINT message, WPARAM wParam, LRESULT* result) {
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return false;
  *result = 0;
  switch (LOWORD(wParam)) {
    case kPlayId:
      TogglePlay();
      return true;
    case kBackId:
      StepBy(-1);
      return true;
    case kForwardId:
      StepBy(1);
      return true;
    case kCopyId:
      CopyCommand();
      return true;
  }
  return false;
}

void Preview::CopyCommand() {
  const std::string command = ShellCommand(RenderCommandArgs(o_, line_->module));
  std::printf("%s\n", command.c_str());
  std::fflush(stdout);
  screen_.Copy(command);
}

// ---- Commits from the panel ----

// An edit goes where a key-frame editor puts it: a value that changes between key frames is
// set at the frame the panel shows; one that holds for the whole clip stays so.
void Preview::OnCommit(const uint8_t* global, uint32_t globalSize, const uint8_t* key,
                       uint32_t keySize) {
  std::vector<host::ParamValue> shown;
  for (const host::ParamField& field : host::ParamFields()) {
    const uint32_t size = field.kind == host::ParamKind::kColor ? 3 : 4;
    if (!field.keyable() || field.offset + size > lastKey_.size()) continue;
    host::ParamValue value;
    value.field = &field;
    if (field.kind == host::ParamKind::kColor)
      std::memcpy(value.colour, lastKey_.data() + field.offset, 3);
    else
      std::memcpy(&value.integer, lastKey_.data() + field.offset, 4);
    shown.push_back(value);
  }
  bool changed = false;
  for (const host::ParamField& field : host::ParamFields()) {
    const bool isGlobal = field.record == host::ParamRecord::kGlobal;
    const uint8_t* payload = isGlobal ? global : key;
    std::vector<uint8_t>& last = isGlobal ? lastGlobal_ : lastKey_;
    const uint32_t size = field.kind == host::ParamKind::kColor ? 3 : 4;
    if (field.offset + size > (isGlobal ? globalSize : keySize) ||
        field.offset + size > last.size())
      continue;
    if (std::memcmp(payload + field.offset, last.data() + field.offset, size) == 0) continue;
    std::memcpy(last.data() + field.offset, payload + field.offset, size);
    host::ParamValue value;
    value.field = &field;
    if (field.kind == host::ParamKind::kColor)
      std::memcpy(value.colour, payload + field.offset, 3);
    else
      std::memcpy(&value.integer, payload + field.offset, 4);
    o_ = WithPanelEdit(o_, value, panelFrame_, shown);
    changed = true;
  }
  if (changed) generation_ = frames_.SetParams(o_.params, o_.keys);
}

// The fields show the values of the frame on screen, once it is rendered with the newest
// parameters; not while a field is being typed in, nor under a message or the colour chooser.
void Preview::FollowFrame(HWND root) {
  if (!shown_ || shown_->generation != generation_ || root != panel_.window()) return;
  if (shown_->frame == panelFrame_ && shown_->keyBlock == panel_.store().key.bytes()) return;
  HWND focus = GetFocus();
  if (focus && IsChild(panel_.panel(), focus) &&
      (SendMessageA(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
    return;
  if (shown_->keyBlock != panel_.store().key.bytes() && FAILED(panel_.ShowKey(shown_->keyBlock)))
    return;
  panelFrame_ = shown_->frame;
  uint32_t size = 0;
  const uint8_t* payload = panel_.store().key.Payload(&size);
  if (payload) lastKey_.assign(payload, payload + size);
}

// ---- The range message ----

void Preview::ShowRangeMessage(HWND panel, int32_t controlId, int32_t min, int32_t max,
                               int32_t value) {
  std::string name = panel_.ControlText(controlId, true);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, " (K)") == 0)
    name.resize(name.size() - 4);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, " (G)") == 0)
    name.resize(name.size() - 4);
  if (name.empty()) name = "Value";
  const std::string limits =
      "Enter a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  Say(name + ": " + limits + "; it stays " + std::to_string(value));
  RangeContext context = {this, name, limits};
  RunModalWindow(
      panel, "#32770", "lmxfire",
      [](HWND modal, void* data) {
        auto* c = static_cast<RangeContext*>(data);
        const SIZE line = TextSize(c->limits);
        const int width = std::max<int>(120, line.cx + 16), height = line.cy;
        MoveWindow(modal, 0, 0, width, 2 * height + 36, TRUE);
        SetWindowLongPtrA(modal, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(DialogProc));
        AddControl(modal, "STATIC", c->name.c_str(), SS_LEFT, 8, 4, width - 16, height, 0xFFFF);
        AddControl(modal, "STATIC", c->limits.c_str(), SS_LEFT, 8, 4 + height, width - 16, height,
                   0xFFFF);
        HWND ok = AddControl(modal, "BUTTON", "OK", BS_PUSHBUTTON | WS_TABSTOP, width / 2 - 20,
                             2 * height + 8, 40, height + 6, IDOK);
        SetFocus(ok);
        return c->preview->RunModal(modal);
      },
      &context);
}

// ---- The colour chooser ----

void Preview::SetChooserColour(COLORREF colour, bool edits) {
  chooserColour_ = colour & 0x00FFFFFF;
  if (!chooser_) return;
  if (edits) {
    settingEdits_ = true;
    SetDlgItemInt(chooser_, kChannelEditId, GetRValue(colour), FALSE);
    SetDlgItemInt(chooser_, kChannelEditId + 1, GetGValue(colour), FALSE);
    SetDlgItemInt(chooser_, kChannelEditId + 2, GetBValue(colour), FALSE);
    settingEdits_ = false;
  }
  InvalidateRect(GetDlgItem(chooser_, kCurrentSwatchId), nullptr, FALSE);
}

int Preview::ChooseColour(HWND dialog, CHOOSECOLORA* chooser) {
  MoveWindow(dialog, 0, 0, 184, 100, TRUE);
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(DialogProc));
  const int line = TextSize("0").cy;
  AddControl(dialog, "STATIC", "Flame color", SS_LEFT, 6, 1, 120, line, 0xFFFF);
  for (int i = 0; i < kPresetCount; ++i) {
    AddControl(dialog, "BUTTON", "", BS_OWNERDRAW | WS_TABSTOP, 6 + (i % 8) * 22, 14 + (i / 8) * 16,
               18, 14, kPresetId + i);
  }
  const char* channels[3] = {"R", "G", "B"};
  for (int c = 0; c < 3; ++c) {
    AddControl(dialog, "STATIC", channels[c], SS_LEFT, 6 + c * 40, 49 + (14 - line) / 2, 8, line,
               0xFFFF);
    AddControl(dialog, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_NUMBER, 14 + c * 40, 49, 28, 14,
               kChannelEditId + c);
  }
  AddControl(dialog, "BUTTON", "", BS_OWNERDRAW, 128, 48, 50, 16, kCurrentSwatchId);
  AddControl(dialog, "BUTTON", "OK", BS_PUSHBUTTON | WS_TABSTOP, 70, 76, 50, 16, IDOK);
  AddControl(dialog, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 126, 76, 50, 16, IDCANCEL);
  chooser_ = dialog;
  SetChooserColour(chooser->rgbResult, true);
  SetFocus(GetDlgItem(dialog, IDOK));
  const int answer = RunModal(dialog);
  chooser_ = nullptr;
  if (answer == IDOK) chooser->rgbResult = chooserColour_;
  return answer;
}

intptr_t Preview::DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRAWITEM && dialog == chooser_) {
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    const int id = static_cast<int>(item->CtlID);
    const COLORREF colour = id == kCurrentSwatchId ? chooserColour_
                            : id >= kPresetId && id < kPresetId + kPresetCount
                                ? kPresets[id - kPresetId]
                                : RGB(0, 0, 0);
    RECT frame = item->rcItem;
    DrawEdge(item->hDC, &frame, (item->itemState & ODS_FOCUS) ? EDGE_BUMP : EDGE_SUNKEN, BF_RECT);
    RECT inner = {frame.left + 3, frame.top + 3, frame.right - 3, frame.bottom - 3};
    if (HBRUSH brush = CreateSolidBrush(colour)) {
      FillRect(item->hDC, &inner, brush);
      DeleteObject(brush);
    }
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (code == BN_CLICKED && (id == IDOK || id == IDCANCEL)) {
    modalAnswer_ = id;
    return TRUE;
  }
  if (dialog != chooser_) return FALSE;
  if (code == BN_CLICKED && id >= kPresetId && id < kPresetId + kPresetCount) {
    SetChooserColour(kPresets[id - kPresetId], true);
    return TRUE;
  }
  if (code == EN_CHANGE && id >= kChannelEditId && id < kChannelEditId + 3 && !settingEdits_) {
    BYTE channel[3];
    for (int c = 0; c < 3; ++c) {
      BOOL ok = FALSE;
      UINT v = GetDlgItemInt(dialog, kChannelEditId + c, &ok, FALSE);
      channel[c] = static_cast<BYTE>(ok ? std::min<UINT>(v, 255) : 0);
    }
    SetChooserColour(RGB(channel[0], channel[1], channel[2]), false);
    return TRUE;
  }
  return FALSE;
}

// ---- The command ----

int Preview::Run(const CommandLine& line) {
  line_ = &line;
  o_ = line.render;
  std::string error;
  if (!PreviewScreen::InitVideo(&error)) {
    Say("preview needs a display (" + error + ")");
    return kExitUsage;
  }
  host::RenderSource scene;
  if (!BuildScene(o_, &scene, &error)) {
    Say(error);
    return kExitUsage;
  }
  host::InstallInterruptHandler();
  Runtime runtime;
  int status = kExitOk;
  if (!EnsureRegistered(line.module, &status)) return status;
  // The frames' effect object opens first: the panel's, opened last, is the one whose host
  // context shows the module's messages.
  if (!frames_.Start(o_, scene, &error)) {
    Say(error);
    return kExitEffectFailed;
  }
  uint32_t size = 0;
  const uint8_t* payload = frames_.global.Payload(&size);
  lastGlobal_.assign(payload, payload + size);
  payload = frames_.key.Payload(&size);
  lastKey_.assign(payload, payload + size);

  WNDCLASSA tip = {};
  tip.lpfnWndProc = TooltipProc;
  tip.lpszClassName = kTooltipClass;
  RegisterClassA(&tip);
  panel_.store().onCommit = [this](const uint8_t* g, uint32_t gs, const uint8_t* k, uint32_t ks) {
    OnCommit(g, gs, k, ks);
  };
  HRESULT hr = panel_.Open(
      &context_, frames_.global, frames_.key, kBarHeight + PanelHost::kMargin,
      [this](HWND w, UINT m, WPARAM wp, LPARAM, LRESULT* r) { return HostMessage(w, m, wp, r); });
  if (FAILED(hr)) {
    frames_.Stop();
    return EffectFailure("showing the panel", hr);
  }
  const RECT panelRect = panel_.panelRect();
  const int barTop = panelRect.bottom + PanelHost::kMargin;
  // Buttons as wide as their labels in the dialog font need, with room for the edge.
  const auto buttonWidth = [](std::initializer_list<const char*> labels, int least) {
    int width = least;
    for (const char* label : labels) width = std::max<int>(width, TextSize(label).cx + 12);
    return width;
  };
  const int textHeight = TextSize("0").cy;
  int x = PanelHost::kMargin;
  const int playWidth = buttonWidth({"Pause", "Play"}, 40);
  playButton_ = AddControl(panel_.window(), "BUTTON", "Pause", BS_PUSHBUTTON | WS_TABSTOP, x,
                           barTop, playWidth, kBarHeight, kPlayId);
  x += playWidth + 4;
  const int stepWidth = buttonWidth({"Prev", "Next"}, 26);
  AddControl(panel_.window(), "BUTTON", "Prev", BS_PUSHBUTTON | WS_TABSTOP, x, barTop, stepWidth,
             kBarHeight, kBackId);
  x += stepWidth + 2;
  AddControl(panel_.window(), "BUTTON", "Next", BS_PUSHBUTTON | WS_TABSTOP, x, barTop, stepWidth,
             kBarHeight, kForwardId);
  x += stepWidth + 8;
  frameLabel_ = AddControl(panel_.window(), "STATIC", "", SS_LEFT, x,
                           barTop + (kBarHeight - textHeight) / 2, 120, textHeight, kFrameLabelId);
  const int copyWidth = buttonWidth({"Copy command"}, 64);
  AddControl(panel_.window(), "BUTTON", "Copy command", BS_PUSHBUTTON | WS_TABSTOP,
             panelRect.right - copyWidth, barTop, copyWidth, kBarHeight, kCopyId);

  if (!screen_.Open(o_.width, o_.height, panel_.window(), &error)) {
    Say("cannot open the preview window: " + error);
    panel_.Close();
    frames_.Stop();
    return kExitUsage;
  }
  g_preview = this;
  const ChooseColorHook previousHook = SetChooseColorHook({ChooserUser, nullptr});
  WindowBitmap bitmap{};
  panel_.Paint(true, &bitmap);
  pausedAt_ = o_.first;
  playStart_ = Clock::now();
  // The keys start with the picture (Space, Left, Right); Tab or a click reaches the fields.
  SetFocus(nullptr);
  while (Turn(panel_.window())) {
  }
  SetChooseColorHook(previousHook);
  if (tooltip_) DestroyWindow(tooltip_);
  panel_.Close();
  g_preview = nullptr;
  frames_.Stop();
  // Stopped by a signal: its own status, 143 for SIGTERM, as for render.
  if (status_ == kExitInterrupted) {
    Say(std::string("interrupted by ") + host::InterruptSignalName());
    return host::InterruptExitStatus();
  }
  return status_;
}

}  // namespace

int RunPreview(const CommandLine& line) {
  Preview preview;
  return preview.Run(line);
}

}  // namespace lmx::cli
