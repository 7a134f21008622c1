// The registry: HKEY_CLASSES_ROOT and HKEY_CURRENT_USER with Win32's calls and error codes,
// kept in one text file in the registry export format so that it outlives the process and
// every process (the host, the command, each module it loads) sees the same keys.
//
// The file is at $LMX_REGISTRY, else $XDG_DATA_HOME/lmxfire/registry.reg (XDG_DATA_HOME
// defaults to ~/.local/share); a symbolic link there is followed and the file it names is
// replaced. Every change rewrites the file atomically under a lock, keeping its mode, so a
// crash never leaves half a file; a call that finds the file unchanged since the last one
// reuses the parsed copy. A missing file is an empty registry; a file that cannot be read or
// is not in the format is reported (ERROR_CANTREAD, ERROR_BADDB), never replaced. What is not
// a regular file, and a read-only file on a change, are refused (ERROR_ACCESS_DENIED); so is
// a file larger than 32 MB (ERROR_BADDB).
// Key and value names compare without regard to ASCII case, as on Windows.
#pragma once

#ifdef _WIN32
#include "platform/win32/registry.h"
#else

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

// Win32 error codes, as LONG.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  return error <= 0 ? static_cast<HRESULT>(error)
                    : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     REGSAM access, void* security, PHKEY result, DWORD* disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);

// REG_SZ data is stored up to its first NUL; REG_DWORD takes exactly 4 bytes.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// Win32 contract: a null `data` asks for the size; a short buffer gives ERROR_MORE_DATA with
// the size needed. REG_SZ sizes include the terminator.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);

// Refuses a key that still has subkeys (ERROR_ACCESS_DENIED), as Win32 does.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// The key with everything below it; with a null or empty subKey, what is below `key`.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);

// Subkeys in case-insensitive name order. *nameSize: buffer size in, length out.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved,
                   LPSTR className, DWORD* classSize, void* lastWriteTime);
// Values in the order they were first set.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);

// Groups the changes of this thread into one rewrite of the file: either all of them reach
// the file or none. Other threads' registry calls wait until the batch ends.
LONG RegistryBeginBatch();
LONG RegistryCommitBatch();
void RegistryAbortBatch();

// The file the registry lives in (from the environment at the time of the call).
std::string RegistryFilePath();

// Why the process's last registry call that failed on the file failed, naming the file
// ("... is read-only"); empty when the last call found the file fine.
std::string RegistryLastProblem();

// Test control: while set, every rewrite of the file fails with ERROR_CANTWRITE, as on a
// read-only disk (the file stays as it was).
namespace registry_faults {
void FailWrites(bool fail);
}  // namespace registry_faults

#endif  // _WIN32
