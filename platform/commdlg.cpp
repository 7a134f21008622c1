#include "platform/commdlg.h"

namespace {

ChooseColorHook g_hook = {nullptr, nullptr};

struct Session {
  CHOOSECOLORA working;
  ChooseColorHook hook;
};

int RunChooser(HWND dialog, void* context) {
  auto* session = static_cast<Session*>(context);
  if (!session->hook.user) return IDCANCEL;  // nobody there to choose
  return session->hook.user(dialog, &session->working, session->hook.context);
}

}  // namespace

BOOL ChooseColorA(CHOOSECOLORA* chooser) {
  if (!chooser || chooser->lStructSize != sizeof(CHOOSECOLORA)) return FALSE;
  // The user works on a copy: a cancelled chooser leaves the caller's record as it was.
  Session session = {*chooser, g_hook};
  if (!(chooser->Flags & CC_RGBINIT)) session.working.rgbResult = 0;
  int answer = RunModalWindow(chooser->hwndOwner, "#32770", "Color", RunChooser, &session);
  if (answer != IDOK) return FALSE;
  chooser->rgbResult = session.working.rgbResult & 0x00FFFFFF;
  return TRUE;
}

ChooseColorHook SetChooseColorHook(ChooseColorHook hook) {
  ChooseColorHook previous = g_hook;
  g_hook = hook;
  return previous;
}
