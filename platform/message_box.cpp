#include "platform/message_box.h"

#include <cstdio>

#include "platform/window.h"

namespace {

MessageBoxHook g_hook = {nullptr, nullptr};

struct Box {
  LPCSTR text;
  LPCSTR caption;
  UINT flags;
  MessageBoxHook hook;
};

int Answer(HWND box, void* context) {
  auto* message = static_cast<Box*>(context);
  if (!message->hook.user) return IDOK;
  return message->hook.user(box, message->text, message->caption, message->flags,
                            message->hook.context);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  if (owner && IsWindow(owner)) {
    Box box = {text ? text : "", caption ? caption : "", flags, g_hook};
    return RunModalWindow(owner, "#32770", box.caption, Answer, &box);
  }
  const char* kind = (flags & 0xF0u) == MB_ICONERROR ? "error" : "warning";
  if (caption && *caption)
    std::fprintf(stderr, "%s: %s: %s\n", caption, kind, text ? text : "");
  else
    std::fprintf(stderr, "%s: %s\n", kind, text ? text : "");
  return 1;  // IDOK
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook previous = g_hook;
  g_hook = hook;
  return previous;
}
