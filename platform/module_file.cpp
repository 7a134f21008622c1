#include "platform/module_file.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// The main program's lowest mapped address; the dynamic linker does not name it.
uintptr_t MainProgramBase() {
  uintptr_t base = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        uintptr_t lowest = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& header = info->dlpi_phdr[i];
          if (header.p_type == PT_LOAD && info->dlpi_addr + header.p_vaddr < lowest) {
            lowest = info->dlpi_addr + header.p_vaddr;
          }
        }
        // Page-aligned, as the loader maps it.
        long page = sysconf(_SC_PAGESIZE);
        *static_cast<uintptr_t*>(data) = lowest & ~static_cast<uintptr_t>(page - 1);
        return 1;  // the first entry is the main program
      },
      &base);
  return base;
}

}  // namespace

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module) {
  if (!module) return FALSE;
  *module = nullptr;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) return FALSE;
  Dl_info info;
  if (!dladdr(moduleNameOrAddress, &info) || !info.dli_fbase) return FALSE;
  *module = static_cast<HMODULE>(info.dli_fbase);
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  Dl_info info;
  if (!module || !dladdr(module, &info) || info.dli_fbase != static_cast<void*>(module)) return 0;
  char path[PATH_MAX];
  if (reinterpret_cast<uintptr_t>(module) == MainProgramBase() || !info.dli_fname ||
      !*info.dli_fname) {
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
  } else if (info.dli_fname[0] != '/') {
    // A module loaded by a relative name; Win32 always answers a full path.
    if (!realpath(info.dli_fname, path)) return 0;
  } else {
    if (std::strlen(info.dli_fname) >= sizeof path) return 0;
    std::strcpy(path, info.dli_fname);
  }
  size_t length = std::strlen(path);
  if (length >= size) {
    std::memcpy(buffer, path, size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, path, length + 1);
  return static_cast<DWORD>(length);
}
