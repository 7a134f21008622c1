/*
 * Turns registry text into a tree of keys and back, and gives that tree its case-blind lookups.
 * Parse reads line by line: a bracketed path goes through SplitSubKey and AddChild and becomes the
 * current key, and the value lines after it land there. Serialize walks the same tree from the
 * roots down and writes what Parse accepts. Apart from the atomic generation counter nothing here
 * is locked, so uses of one Store must not overlap while it changes.
 */
#include "platform/registry_format.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lmx::registry {

// The order is that of Store::roots: Serialize and Parse both use one index for the name and the
// key.
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"};

// Counting starts at 1, so a new Store's generation of 0 never equals one handed out here.
uint64_t NewGeneration() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// Only A-Z change, whatever the locale; the bytes of a UTF-8 letter outside ASCII pass through, so
// its two cases stay different names.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Key* Key::Child(std::string_view childName) const {
  auto it = children.find(Lower(childName));
  return it == children.end() ? nullptr : it->second.get();
}

// An existing key is returned with its first spelling: adding "Foo" and then "FOO" gives one key,
// still named "Foo".
Key* Key::AddChild(std::string_view childName) {
  // Indexing inserts an empty slot for an unknown name, which is how a new key is told from an old
  // one.
  auto& slot = children[Lower(childName)];
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = std::string(childName);
  }
  return slot.get();
}

// The pointer goes into the `values` vector, so adding or removing a value can invalidate it. An
// empty name finds the default value.
Value* Key::FindValue(std::string_view valueName) {
  std::string wanted = Lower(valueName);
  for (Value& v : values) {
    if (Lower(v.name) == wanted) return &v;
  }
  return nullptr;
}

namespace {

// A key name holds no separator and nothing the file's line structure could not carry.
bool ValidKeyName(std::string_view name) {
  // The limit counts bytes, not characters.
  if (name.empty() || name.size() > 255) return false;
  for (char c : name) {
    if (c == '\\' || c == '\n' || c == '\r' || c == '\0') return false;
  }
  return true;
}

}  // namespace

// A leading, trailing or doubled backslash makes an empty part and is refused: "a\b" gives two
// parts, "a\" fails after storing "a". A null or empty subKey succeeds with an empty path.
LONG SplitSubKey(LPCSTR subKey, Path* out) {
  out->clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::string_view rest(subKey);
  while (true) {
    size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    if (!ValidKeyName(part)) return ERROR_INVALID_PARAMETER;
    out->emplace_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return ERROR_SUCCESS;
}

// Creates nothing: a missing part gives null, and an empty path gives `key` itself.
Key* Walk(Key* key, const Path& path) {
  for (const std::string& part : path) {
    if (!key) return nullptr;
    key = key->Child(part);
  }
  return key;
}

namespace {

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    switch (c) {
      case '\\':
        *out += "\\\\";
        break;
      case '"':
        *out += "\\\"";
        break;
      // Line breaks would split the entry; the reader undoes these two escapes as well.
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      default:
        out->push_back(c);
    }
  }
  out->push_back('"');
}

void AppendKey(std::string* out, const Key& key, const std::string& fullName, bool isRoot) {
  // A root's header is left out when it has no values, but a subkey's is always written, or an
  // empty key would vanish on the next read.
  if (!isRoot || !key.values.empty()) {
    *out += "[" + fullName + "]\n";
    for (const Value& v : key.values) {
      if (v.name.empty()) {
        out->push_back('@');
      } else {
        AppendQuoted(out, v.name);
      }
      out->push_back('=');
      if (v.type == REG_DWORD) {
        uint32_t number;
        // The string's bytes need not be aligned for a uint32_t, hence the copy; `data` must hold
        // 4 bytes, as ParseDword leaves it.
        std::memcpy(&number, v.data.data(), 4);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        *out += text;
      } else {
        AppendQuoted(out, v.data);
      }
      out->push_back('\n');
    }
    out->push_back('\n');
  }
  // The map is sorted by lower-case name, so sibling order doesn't depend on when keys were added;
  // the text carries the original spelling.
  for (const auto& [lower, child] : key.children) {
    AppendKey(out, *child, fullName + "\\" + child->name, false);
  }
}

}  // namespace

std::string Serialize(const Store& store) {
  std::string out = "REGEDIT4\n\n";
  for (int r = 0; r < kRootCount; ++r) AppendKey(&out, store.roots[r], kRootNames[r], true);
  return out;
}

namespace {

// Reads a quoted string at text[*pos] (at the opening quote); false on a malformed one.
bool ReadQuoted(std::string_view text, size_t* pos, std::string* out) {
  // `*pos` moves only on success, to just past the closing quote, where the caller looks for what
  // follows.
  out->clear();
  if (*pos >= text.size() || text[*pos] != '"') return false;
  for (size_t i = *pos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (++i >= text.size()) return false;
      switch (text[i]) {
        case '\\':
          out->push_back('\\');
          break;
        case '"':
          out->push_back('"');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        default:
          return false;
      }
    } else {
      out->push_back(c);
    }
  }
  return false;
}

bool ParseDword(std::string_view text, std::string* out) {
  // Exactly eight digits are required, so the sum below cannot overflow 32 bits: "0000001f" gives
  // 1 * 16 + 15 = 31.
  if (text.size() != 8) return false;
  uint32_t number = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    number = number * 16 + static_cast<uint32_t>(digit);
  }
  // Stored in the machine's own byte order, the form AppendKey copies back out.
  out->assign(reinterpret_cast<const char*>(&number), 4);
  return true;
}

std::string_view TrimRight(std::string_view line) {
  // Dropping '\r' lets files with CRLF line ends parse.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

std::string_view TrimLeft(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

// Adds to what `store` already holds, so a fresh Store is needed for an exact copy of the file.
bool Parse(std::string_view text, Store* store) {
  bool sawHeader = false;
  Key* current = nullptr;
  size_t start = 0;
  // Tolerate the byte order mark some editors add.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimLeft(TrimRight(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (!sawHeader) {
      if (line != "REGEDIT4") return false;
      sawHeader = true;
      continue;
    }
    if (line.front() == '[') {
      // A lone "[" fails here too, which keeps size() - 2 below from wrapping around.
      if (line.back() != ']') return false;
      std::string_view path = line.substr(1, line.size() - 2);
      size_t cut = path.find('\\');
      std::string rootName = Lower(path.substr(0, cut));
      int root = -1;
      for (int r = 0; r < kRootCount; ++r) {
        if (rootName == Lower(kRootNames[r])) root = r;
      }
      if (root < 0) return false;
      current = &store->roots[root];
      if (cut != std::string_view::npos) {
        std::string rest(path.substr(cut + 1));
        Path parts;
        // SplitSubKey accepts an empty string, so the check on `parts` is what refuses
        // "[HKEY_CURRENT_USER\]".
        if (SplitSubKey(rest.c_str(), &parts) != ERROR_SUCCESS || parts.empty()) return false;
        // Missing parents are created on the way, so a section needs no earlier one for its
        // parent, and a repeated section continues the same key.
        for (const std::string& part : parts) current = current->AddChild(part);
      }
      continue;
    }
    if (!current) return false;
    Value value;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, &pos, &value.name)) {
      return false;
    }
    // No blanks are allowed around the equals sign.
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string_view data = line.substr(pos + 1);
    if (data.substr(0, 6) == "dword:") {
      value.type = REG_DWORD;
      if (!ParseDword(data.substr(6), &value.data)) return false;
    } else {
      value.type = REG_SZ;
      size_t dataPos = 0;
      // The second test refuses text after the closing quote.
      if (!ReadQuoted(data, &dataPos, &value.data) || dataPos != data.size()) return false;
    }
    // On a duplicate name the later data wins, but the value keeps its first position and
    // spelling.
    if (Value* existing = current->FindValue(value.name)) {
      existing->type = value.type;
      existing->data = std::move(value.data);
    } else {
      current->values.push_back(std::move(value));
    }
  }
  // Without a header every line was blank or a comment: an empty registry.
  return true;
}

}  // namespace lmx::registry
