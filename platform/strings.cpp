/*
 * Converts text between UTF-8 and UTF-16 and serves string resources from registered tables, with
 * Win32's calls. Both conversions take one code point at a time and pass it to a local `put`,
 * which either writes it or, with a zero-sized destination, only counts it. LoadStringA looks up
 * what RegisterStringTable recorded; the slots are shared by all threads under one mutex. They
 * hold the caller's pointers rather than copies, so a table must outlive its registration and any
 * load still copying from it.
 */
#include "platform/strings.h"

#include <cstring>
#include <mutex>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Both accepted code pages are handled as UTF-8.
bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Decodes one UTF-8 sequence at s[0..n). Sets *used to the bytes consumed; returns the code
// point, or -1 for a malformed sequence (then *used covers the maximal bad prefix, at least 1).
long DecodeUtf8(const unsigned char* s, size_t n, size_t* used) {
  // Reads a byte at once, so `n` must be at least 1.
  unsigned char b = s[0];
  *used = 1;
  if (b < 0x80) return b;
  size_t len;
  long cp;
  // Narrower bounds for the second byte only; later ones may be anything from 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the malformed case.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // encoded surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return -1;
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= n) return -1;
    unsigned char c = s[i];
    // The offending byte is not consumed: in E2 41 only E2 is bad, and 41 is decoded next as "A".
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return -1;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
    *used = i + 1;
  }
  return cp;
}

// Null `entries` marks a free slot, so zero-initialised slots start out free.
struct Table {
  HINSTANCE instance;
  const StringResource* entries;
  size_t count;
};

// Fixed slots: the stand-in allocates nothing, so tests counting the allocator seam see only
// the module's own blocks.
constexpr size_t kMaxTables = 32;
Table g_tables[kMaxTables];
std::mutex g_tablesLock;

const char* FindString(HINSTANCE instance, UINT id) {
  std::lock_guard<std::mutex> guard(g_tablesLock);
  for (const Table& t : g_tables) {
    if (t.instance != instance || t.entries == nullptr) continue;
    for (size_t i = 0; i < t.count; ++i) {
      if (t.entries[i].id == id) return t.entries[i].text;
    }
    // An instance has at most one slot, so no later one can hold the id.
    return nullptr;
  }
  return nullptr;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
  if (!KnownCodePage(codePage) || src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 ||
      (dstLen > 0 && dst == nullptr)) {
    return 0;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  // With -1 the terminator is converted and counted too; with an explicit length the output is
  // terminated only if the source range holds a NUL.
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  long written = 0;
  auto put = [&](char16_t unit) {
    if (dstLen > 0) {
      // A full buffer makes the whole call return 0, though the units already written stay in
      // `dst`.
      if (written >= dstLen) return false;
      dst[written] = unit;
    }
    ++written;
    return written <= 0x7FFFFFFF;
  };
  for (size_t i = 0; i < n;) {
    size_t used;
    long cp = DecodeUtf8(s + i, n - i, &used);
    i += used;
    if (cp < 0) {
      if (flags & MB_ERR_INVALID_CHARS) return 0;
      if (!put(kReplacement)) return 0;
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      cp -= 0x10000;
      if (!put(static_cast<char16_t>(0xD800 + (cp >> 10)))) return 0;
      if (!put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)))) return 0;
    } else {
      if (!put(static_cast<char16_t>(cp))) return 0;
    }
  }
  return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR, BOOL* usedDefaultChar) {
  // Set before the argument checks, so the flag is defined even when the call fails.
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  if (!KnownCodePage(codePage) || src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 ||
      (dstLen > 0 && dst == nullptr)) {
    return 0;
  }
  size_t n = srcLen == -1 ? static_cast<size_t>(lstrlenW(src)) + 1 : static_cast<size_t>(srcLen);
  long written = 0;
  auto put = [&](const char* bytes, int count) {
    // A character is written whole or not at all: three bytes do not start in a space of two.
    if (dstLen > 0 && written + count > dstLen) return false;
    if (dstLen > 0) std::memcpy(dst + written, bytes, static_cast<size_t>(count));
    written += count;
    return written <= 0x7FFFFFFF;
  };
  for (size_t i = 0; i < n; ++i) {
    unsigned long cp = src[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the low half is then skipped.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner, including a high one at the end of the input, becomes the
      // replacement character.
      cp = kReplacement;
    }
    char out[4];
    int count;
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      count = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      count = 2;
    } else if (cp < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      count = 3;
    } else {
      out[0] = static_cast<char>(0xF0 | (cp >> 18));
      out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (cp & 0x3F));
      count = 4;
    }
    if (!put(out, count)) return 0;
  }
  return static_cast<int>(written);
}

BOOL RegisterStringTable(HINSTANCE instance, const StringResource* entries, size_t count) {
  std::lock_guard<std::mutex> guard(g_tablesLock);
  Table* free = nullptr;
  for (Table& t : g_tables) {
    if (t.entries != nullptr && t.instance == instance) {
      t = Table{instance, entries, count};
      return TRUE;
    }
    // The scan goes on past a free slot, because this instance may already be registered in a
    // later one.
    if (t.entries == nullptr && free == nullptr) free = &t;
  }
  if (free == nullptr || entries == nullptr) return FALSE;
  *free = Table{instance, entries, count};
  return TRUE;
}

void UnregisterStringTable(HINSTANCE instance) {
  std::lock_guard<std::mutex> guard(g_tablesLock);
  for (Table& t : g_tables) {
    if (t.entries != nullptr && t.instance == instance) t = Table{};
  }
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) return 0;
  const char* text = FindString(instance, id);
  if (text == nullptr) {
    // A missing id leaves an empty string and returns 0, just as an empty text does.
    buffer[0] = '\0';
    return 0;
  }
  size_t len = std::strlen(text);
  size_t room = static_cast<size_t>(bufferMax) - 1;
  // With "aé" (61 C3 A9) and a buffer of 3, the cut at 2 would split the é, so `len` drops to 1
  // and only "a" is copied.
  if (len > room) {
    len = room;
    // Back off to the start of a UTF-8 sequence so the cut leaves no broken character.
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
  }
  std::memcpy(buffer, text, len);
  buffer[len] = '\0';
  return static_cast<int>(len);
}

// Counts UTF-16 units, so a surrogate pair is 2; null counts as empty.
int lstrlenW(LPCWSTR text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// `max` includes the terminator: "hello" with 4 gives "hel". A null `src` gives an empty string.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  if (dst == nullptr || max <= 0) return dst;
  int i = 0;
  if (src != nullptr) {
    for (; i < max - 1 && src[i] != 0; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
  return dst;
}
