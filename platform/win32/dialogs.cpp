#include "platform/window.h"

#include <cstring>
#include <vector>

namespace {

void PutWord(std::vector<WORD>* out, WORD value) { out->push_back(value); }

void PutDword(std::vector<WORD>* out, DWORD value) {
  out->push_back(static_cast<WORD>(value & 0xFFFF));
  out->push_back(static_cast<WORD>(value >> 16));
}

// ANSI text as the template's UTF-16, terminated. False when it does not convert.
bool PutText(std::vector<WORD>* out, LPCSTR text) {
  if (!text || !*text) {
    out->push_back(0);
    return true;
  }
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return false;
  std::vector<WCHAR> wide(static_cast<size_t>(units));
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units) != units) return false;
  for (WCHAR c : wide) out->push_back(static_cast<WORD>(c));
  return true;
}

void AlignToDword(std::vector<WORD>* out) {
  if (out->size() % 2 != 0) out->push_back(0);
}

}  // namespace

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATEA* dialogTemplate, HWND parent,
                                DLGPROC dialogProc, LPARAM initParam) {
  if (!dialogTemplate || (dialogTemplate->itemCount && !dialogTemplate->items)) return nullptr;
  // DLGTEMPLATE, then menu, class and title (none), then the font, then each DLGITEMTEMPLATE
  // on a DWORD boundary with its class, text and creation data.
  std::vector<WORD> words;
  PutDword(&words, dialogTemplate->style);
  PutDword(&words, 0);  // extended style
  PutWord(&words, dialogTemplate->itemCount);
  PutWord(&words, static_cast<WORD>(dialogTemplate->x));
  PutWord(&words, static_cast<WORD>(dialogTemplate->y));
  PutWord(&words, static_cast<WORD>(dialogTemplate->cx));
  PutWord(&words, static_cast<WORD>(dialogTemplate->cy));
  PutWord(&words, 0);  // no menu
  PutWord(&words, 0);  // the standard dialog class
  PutWord(&words, 0);  // no title
  if (dialogTemplate->style & DS_SETFONT) {
    PutWord(&words, dialogTemplate->pointSize);
    if (!PutText(&words, dialogTemplate->fontName)) return nullptr;
  }
  for (WORD i = 0; i < dialogTemplate->itemCount; ++i) {
    const DLGITEMTEMPLATEA& item = dialogTemplate->items[i];
    AlignToDword(&words);
    PutDword(&words, item.style);
    PutDword(&words, 0);
    PutWord(&words, static_cast<WORD>(item.x));
    PutWord(&words, static_cast<WORD>(item.y));
    PutWord(&words, static_cast<WORD>(item.cx));
    PutWord(&words, static_cast<WORD>(item.cy));
    PutWord(&words, item.id);
    if (!PutText(&words, item.windowClass) || !PutText(&words, item.text)) return nullptr;
    PutWord(&words, 0);  // no creation data
  }
  // The dialog manager reads the template only while it creates the dialog.
  return ::CreateDialogIndirectParamA(instance, reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                                      parent, dialogProc, initParam);
}
