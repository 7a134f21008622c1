// Finding, registering and creating image plug-ins: through the registry's image plug-in
// category and the component runtime, never by linking a module.
#pragma once

#include <string>
#include <vector>

#include "abi/interfaces.h"

namespace lmx::host {

struct PluginEntry {
  CLSID clsid;
  std::string name;    // the class key's default value
  std::string server;  // InprocServer32
};

// The classes that declare the image plug-in category, in the registry's key order.
HRESULT ListImagePlugins(std::vector<PluginEntry>* plugins);
// True when `clsid` is in the category and names an in-process server.
bool IsImagePluginRegistered(REFCLSID clsid);

// The module file: lmxfire.so in the lib directory beside the running program's bin directory
// (lib/lmxfire/ in an installed tree); on Windows LMXFIRE.DLL beside the program.
std::string DefaultModulePath();
// Loads the module and calls its DllRegisterServer or DllUnregisterServer. A module that is
// not there, cannot be loaded or has no such entry gives HRESULT_FROM_WIN32 of
// ERROR_FILE_NOT_FOUND, ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND.
// (These two are the platform's: host/posix and host/win32.)
HRESULT RunModuleRegistration(const std::string& modulePath, bool unregister, std::string* error);

// A new effect object through CoCreateInstance (COM must be initialised on this thread).
HRESULT CreateImagePlugin(REFCLSID clsid, IImagePlugin** plugin);

}  // namespace lmx::host
