// Module handles and file names. A module's handle is its load address, as on Windows, so a
// module finds its own handle from the address of any of its functions.
#pragma once

#ifdef _WIN32
#include "platform/win32/module_file.h"
#else

#include "platform/wintypes.h"

// The characters that end a directory in a path.
constexpr char kPathSeparators[] = "/";

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

// Only the FROM_ADDRESS form: `moduleNameOrAddress` is an address inside the module. The
// reference count is never changed. FALSE when no module holds the address.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module);

// The module's absolute path. Win32 contract: returns the length without terminator; a buffer
// too small receives size - 1 bytes and a terminator, and the result is `size`; 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

#endif  // _WIN32
