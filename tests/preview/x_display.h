// An X server for tests and a client of it: windows by title and their pixels. The X headers
// stay in the implementation (their macros clash with test frameworks).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lmx::testing {

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top-down
  // Outside the shot (a window that is gone): no colour at all.
  uint32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000u;
    return pixels[static_cast<size_t>(y) * width + x];
  }
};

class XDisplay {
 public:
  XDisplay() = default;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  ~XDisplay();

  bool Open(const std::string& name);
  void Close();
  // A top-level window whose title starts with `prefix`; 0 when there is none.
  unsigned long FindWindow(const std::string& prefix);
  std::string Title(unsigned long window);
  Shot Screenshot(unsigned long window);

 private:
  void* display_ = nullptr;
};

// Xvfb on a display it picks itself, so that tests running side by side each get a server of
// their own; it goes with the test, however the test ends.
class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() { Stop(); }

  // The server's display name (":N"); empty when it did not start.
  std::string Start();
  void Stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace lmx::testing
