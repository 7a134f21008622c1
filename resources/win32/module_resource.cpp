// Custom resources of the module file itself (lmxfire.rc), found through the module that
// holds this code.
#include "platform/module_file.h"
#include "resources/resources.h"

#include <string>

namespace lmx {

namespace {
void ResourceAnchor() {}
}  // namespace

std::string_view FindModuleResource(std::string_view type, UINT id) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ResourceAnchor), &module)) {
    return {};
  }
  std::string typeName(type);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), typeName.c_str());
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  // Resources stay mapped while the module is loaded.
  return {static_cast<const char*>(data), SizeofResource(module, found)};
}

}  // namespace lmx
