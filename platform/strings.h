// Code-page conversion, string resources and wide-string helpers, in Win32's vocabulary.
// The ANSI code page is UTF-8 here, so resource texts and paths convert without loss.
#pragma once

#ifdef _WIN32
#include "platform/win32/strings.h"
#else

#include "platform/wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
// Fail instead of substituting U+FFFD for a malformed sequence.
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// srcLen -1: `src` is terminated and the terminator is converted too. dstLen 0: returns the
// units needed without writing. Returns the units written, 0 on failure (unknown code page,
// bad arguments, a buffer too small, or a malformed sequence with MB_ERR_INVALID_CHARS).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
// The reverse (UTF-16 to UTF-8); unpaired surrogates become U+FFFD. Same size contract.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

// A module's string table, registered for its instance handle. The entries and texts must
// outlive the registration.
struct StringResource {
  UINT id;
  const char* text;
};
// Replaces an earlier table of the same instance. FALSE when no slot is free.
BOOL RegisterStringTable(HINSTANCE instance, const StringResource* entries, size_t count);
void UnregisterStringTable(HINSTANCE instance);

// Copies at most bufferMax - 1 bytes (never splitting a UTF-8 sequence) and terminates.
// Returns the bytes copied; 0 for a missing string, which leaves an empty string behind.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// Units before the terminator; 0 for null.
int lstrlenW(LPCWSTR text);
// Copies at most max - 1 units and terminates; nothing is written when max is 0 or less.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);

#endif  // _WIN32
