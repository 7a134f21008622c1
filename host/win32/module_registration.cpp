// The module as a DLL: found beside the program, loaded with LoadLibrary as regsvr32 loads it.
#include <string>

#include "console/win32/system_message.h"
#include "host/effect_client.h"
#include "platform/module_file.h"

namespace lmx::host {

std::string DefaultModulePath() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "LMXFIRE.DLL";
  // In the code page of the file calls this program makes (the A calls and the C runtime).
  char path[MAX_PATH * 2];
  const int bytes = WideCharToMultiByte(CP_ACP, 0, self, static_cast<int>(n), path, sizeof path,
                                        nullptr, nullptr);
  if (bytes <= 0) return "LMXFIRE.DLL";
  const std::string program(path, static_cast<size_t>(bytes));
  const size_t end = program.find_last_of(kPathSeparators);
  return (end == std::string::npos ? std::string() : program.substr(0, end + 1)) + "LMXFIRE.DLL";
}

HRESULT RunModuleRegistration(const std::string& modulePath, bool unregister, std::string* error) {
  // A bare name would be searched for along the DLL path; make it a file name.
  const std::string path = modulePath.find_first_of(kPathSeparators) == std::string::npos
                               ? ".\\" + modulePath
                               : modulePath;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = "cannot find the effect module " + path;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    *error = "cannot load " + path + ": " + SystemMessage(GetLastError());
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using Entry = HRESULT(STDAPICALLTYPE*)();
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, entryName)));
  HRESULT hr;
  if (!entry) {
    *error = path + " has no " + entryName + "; it is not an effect module";
    hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  } else {
    hr = entry();
    if (FAILED(hr)) *error = std::string(entryName) + " failed";
  }
  FreeLibrary(module);
  return hr;
}

}  // namespace lmx::host
