// The registry's keys in memory and their text form, the registry export format: a
// "REGEDIT4" line, then each key as "[ROOT\path]" followed by its values, `@` for the default
// value, strings quoted with \\ \" \n \r escapes and numbers as dword:xxxxxxxx.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace lmx::registry {

// Key and value names compare without regard to ASCII case.
std::string Lower(std::string_view text);

struct Value {
  std::string name;
  DWORD type;
  std::string data;  // REG_SZ text without terminator, or the 4 bytes of a REG_DWORD
};

struct Key {
  std::string name;
  std::vector<Value> values;                             // in the order first set
  std::map<std::string, std::unique_ptr<Key>> children;  // by lower-case name

  Key* Child(std::string_view childName) const;
  Key* AddChild(std::string_view childName);
  Value* FindValue(std::string_view valueName);
};

constexpr int kRootCount = 2;
extern const char* const kRootNames[kRootCount];

struct Store {
  Key roots[kRootCount];
  // Unique to this content: changes with every parse and every change, so that a reader may
  // keep positions into the keys across calls.
  uint64_t generation = 0;
};

// A generation no store has had yet.
uint64_t NewGeneration();

using Path = std::vector<std::string>;

// Splits "a\b\c"; ERROR_INVALID_PARAMETER for a part the file could not hold.
LONG SplitSubKey(LPCSTR subKey, Path* out);
Key* Walk(Key* key, const Path& path);

std::string Serialize(const Store& store);
// False on anything that is not the format; `store` is then partly filled.
bool Parse(std::string_view text, Store* store);

}  // namespace lmx::registry
