// lmxfire panel: the effect's own parameter panel, drawn by the window layer into a PNG.
#include <cstdio>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/panel_host.h"
#include "host/error_service.h"
#include "host/png_codec.h"
#include "host/session.h"
#include "platform/gdi.h"

namespace lmx::cli {

int RunPanelPicture(const CommandLine& line) {
  const PanelOptions& o = line.panel;
  Runtime runtime;
  int status = kExitOk;
  if (!EnsureRegistered(line.module, &status)) return status;
  // The blocks come from the effect itself, as for a clip, with the values written in.
  host::HostSession session;
  host::ClipSetup setup;
  setup.width = 64;
  setup.height = 64;
  HRESULT hr = session.Open(CLSID_LmxFire, setup);
  if (SUCCEEDED(hr)) hr = session.SetParams(o.params, -1);
  host::ParamBlockHolder* key = nullptr;
  if (SUCCEEDED(hr)) hr = session.store().KeyAt(host::HostSession::kInstanceId, 0, &key);
  host::ParamBlockHolder* global = session.store().Global(host::HostSession::kInstanceId);
  if (SUCCEEDED(hr) && !global) hr = E_FAIL;
  PanelHost panel;
  if (SUCCEEDED(hr)) hr = panel.Open(&session.context(), *global, *key, 0);
  WindowBitmap bitmap{};
  if (SUCCEEDED(hr) && !panel.Paint(true, &bitmap)) hr = E_FAIL;
  if (panel.noWindow()) {
    Say("panel needs a display: no window could be made to draw the panel in, off-screen as "
        "it is (under Wine: set DISPLAY, run it inside xvfb-run, or give Wine its null graphics "
        "driver, HKCU\\Software\\Wine\\Drivers Graphics=null)");
    return kExitUsage;
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "lmxfire: showing the panel failed: %s\n",
                 host::DescribeHresult(hr).c_str());
    return kExitEffectFailed;
  }
  std::string error;
  if (!host::WritePngFile(o.output, BitmapPicture(bitmap, o.scale), &error)) {
    std::fprintf(stderr, "lmxfire: %s\n", error.c_str());
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace lmx::cli
