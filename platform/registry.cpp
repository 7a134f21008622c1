#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- The store in memory ----

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct Value {
  std::string name;
  DWORD type;
  std::string data;  // REG_SZ text without terminator, or the 4 bytes of a REG_DWORD
};

struct Key {
  std::string name;
  std::vector<Value> values;                             // in the order first set
  std::map<std::string, std::unique_ptr<Key>> children;  // by lower-case name

  Key* Child(std::string_view childName) const {
    auto it = children.find(Lower(childName));
    return it == children.end() ? nullptr : it->second.get();
  }
  Key* AddChild(std::string_view childName) {
    auto& slot = children[Lower(childName)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = std::string(childName);
    }
    return slot.get();
  }
  Value* FindValue(std::string_view valueName) {
    std::string wanted = Lower(valueName);
    for (Value& v : values) {
      if (Lower(v.name) == wanted) return &v;
    }
    return nullptr;
  }
};

constexpr int kRootCount = 2;
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"};

struct Store {
  Key roots[kRootCount];
};

using Path = std::vector<std::string>;

// ---- Handles ----

struct Handle {
  int root;
  Path path;
};

std::mutex g_handleLock;
std::set<Handle*> g_handles;

int PredefinedRoot(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return 0;
  if (key == HKEY_CURRENT_USER) return 1;
  return -1;
}

LONG ResolveHandle(HKEY key, int* root, Path* path) {
  int predefined = PredefinedRoot(key);
  if (predefined >= 0) {
    *root = predefined;
    path->clear();
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(g_handleLock);
  auto* handle = reinterpret_cast<Handle*>(key);
  if (!key || !g_handles.count(handle)) return ERROR_INVALID_HANDLE;
  *root = handle->root;
  *path = handle->path;
  return ERROR_SUCCESS;
}

HKEY NewHandle(int root, Path path) {
  auto* handle = new Handle{root, std::move(path)};
  std::lock_guard<std::mutex> lock(g_handleLock);
  g_handles.insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

// A key name holds no separator and nothing the file's line structure could not carry.
bool ValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name) {
    if (c == '\\' || c == '\n' || c == '\r' || c == '\0') return false;
  }
  return true;
}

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

Key* Walk(Key* key, const Path& path) {
  for (const std::string& part : path) {
    if (!key) return nullptr;
    key = key->Child(part);
  }
  return key;
}

// ---- The file ----

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeDirectory() {
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid())) {
    if (entry->pw_dir) return entry->pw_dir;
  }
  return ".";
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeDirectories(const std::string& dir) {
  struct stat info;
  if (stat(dir.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::string parent = DirectoryOf(dir);
  if (parent != dir && !MakeDirectories(parent)) return false;
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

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
  for (const auto& [lower, child] : key.children) {
    AppendKey(out, *child, fullName + "\\" + child->name, false);
  }
}

std::string Serialize(const Store& store) {
  std::string out = "REGEDIT4\n\n";
  for (int r = 0; r < kRootCount; ++r) AppendKey(&out, store.roots[r], kRootNames[r], true);
  return out;
}

// Reads a quoted string at text[*pos] (at the opening quote); false on a malformed one.
bool ReadQuoted(std::string_view text, size_t* pos, std::string* out) {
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
  out->assign(reinterpret_cast<const char*>(&number), 4);
  return true;
}

std::string_view TrimRight(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

std::string_view TrimLeft(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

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
        if (SplitSubKey(rest.c_str(), &parts) != ERROR_SUCCESS || parts.empty()) return false;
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
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string_view data = line.substr(pos + 1);
    if (data.substr(0, 6) == "dword:") {
      value.type = REG_DWORD;
      if (!ParseDword(data.substr(6), &value.data)) return false;
    } else {
      value.type = REG_SZ;
      size_t dataPos = 0;
      if (!ReadQuoted(data, &dataPos, &value.data) || dataPos != data.size()) return false;
    }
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

LONG LoadStore(const std::string& path, Store* store) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
  std::string text;
  char chunk[16384];
  while (true) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return ERROR_CANTREAD;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return Parse(text, store) ? ERROR_SUCCESS : ERROR_BADDB;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// A temporary file in the same directory, flushed, then renamed over the old one: readers
// see the old file or the new one, never a part.
std::atomic<bool> g_failWrites{false};

LONG SaveStore(const std::string& path, const Store& store) {
  if (g_failWrites.load()) return ERROR_CANTWRITE;
  std::string text = Serialize(store);
  std::string dir = DirectoryOf(path);
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return ERROR_CANTWRITE;
  bool ok = WriteAll(fd, text) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return ERROR_SUCCESS;
}

// Serialises writers of all processes; readers need no lock since the file is replaced whole.
// Taken when a session starts if the directory exists; a session that finds nothing to change
// thus needs no write access at all, and one that does takes the lock before it saves.
class FileLock {
 public:
  bool TryAcquire(const std::string& path) {
    Release();
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        Release();
        return false;
      }
    }
    return true;
  }
  bool held() const { return fd_ >= 0; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  ~FileLock() { Release(); }

 private:
  int fd_ = -1;
};

LONG LockedSave(const std::string& path, const Store& store, FileLock* lock) {
  if (!lock->held()) {
    if (!MakeDirectories(DirectoryOf(path)) || !lock->TryAcquire(path)) return ERROR_CANTWRITE;
  }
  return SaveStore(path, store);
}

// ---- Sessions: one load, the operation, at most one save ----

std::mutex g_storeLock;

struct Batch {
  int depth = 0;
  bool dirty = false;
  std::string path;
  Store store;
  FileLock fileLock;
};
thread_local Batch* t_batch = nullptr;

// `op(store, &changed)` returns a LONG; the store is written back when it changed anything.
template <typename Op>
LONG WithStore(bool writes, Op&& op) {
  try {
    if (t_batch) {
      bool changed = false;
      LONG result = op(t_batch->store, &changed);
      t_batch->dirty = t_batch->dirty || changed;
      return result;
    }
    std::lock_guard<std::mutex> lock(g_storeLock);
    std::string path = RegistryFilePath();
    FileLock fileLock;
    if (writes) fileLock.TryAcquire(path);
    Store store;
    LONG loaded = LoadStore(path, &store);
    if (loaded != ERROR_SUCCESS) return loaded;
    bool changed = false;
    LONG result = op(store, &changed);
    if (changed) {
      LONG saved = LockedSave(path, store, &fileLock);
      if (saved != ERROR_SUCCESS) return saved;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_INVALID_PARAMETER;
  }
}

// Resolves `key` + `subKey` to a path; ERROR_KEY_DELETED when the handle's key is gone.
LONG Target(Store& store, HKEY key, LPCSTR subKey, int* root, Path* path, Key** found) {
  LONG r = ResolveHandle(key, root, path);
  if (r != ERROR_SUCCESS) return r;
  Key* base = Walk(&store.roots[*root], *path);
  if (!base) return ERROR_KEY_DELETED;
  Path extra;
  r = SplitSubKey(subKey, &extra);
  if (r != ERROR_SUCCESS) return r;
  path->insert(path->end(), extra.begin(), extra.end());
  *found = Walk(base, extra);
  return ERROR_SUCCESS;
}

// The key a handle stands for, when the caller needs neither its root nor its path.
LONG OpenedKey(Store& store, HKEY key, Key** found) {
  int root = 0;
  Path path;
  return Target(store, key, nullptr, &root, &path, found);
}

LONG CopyOut(std::string_view text, LPSTR buffer, DWORD* size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  if (text.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *size = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

DWORD DataSize(const Value& v) {
  return static_cast<DWORD>(v.type == REG_SZ ? v.data.size() + 1 : v.data.size());
}

LONG CopyData(const Value& v, DWORD* type, BYTE* data, DWORD* size) {
  if (type) *type = v.type;
  DWORD needed = DataSize(v);
  if (data) {
    if (!size) return ERROR_INVALID_PARAMETER;
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), v.data.size());
    if (v.type == REG_SZ) data[v.data.size()] = 0;
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFilePath() {
  std::string path = EnvOrEmpty("LMX_REGISTRY");
  if (!path.empty()) return path;
  // Relative XDG directories are invalid by that convention and are ignored.
  std::string data = EnvOrEmpty("XDG_DATA_HOME");
  if (data.empty() || data.front() != '/') data = HomeDirectory() + "/.local/share";
  return data + "/lmxfire/registry.reg";
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                     DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  int root = 0;
  Path path;
  LONG r = WithStore(true, [&](Store& store, bool* changed) {
    Key* found = nullptr;
    LONG t = Target(store, key, subKey, &root, &path, &found);
    if (t != ERROR_SUCCESS) return t;
    if (disposition) *disposition = found ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    if (!found) {
      Key* k = &store.roots[root];
      for (const std::string& part : path) k = k->AddChild(part);
      *changed = true;
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  try {
    *result = NewHandle(root, std::move(path));
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  int root = 0;
  Path path;
  LONG r = WithStore(false, [&](Store& store, bool*) {
    Key* found = nullptr;
    LONG t = Target(store, key, subKey, &root, &path, &found);
    if (t != ERROR_SUCCESS) return t;
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (r != ERROR_SUCCESS) return r;
  try {
    *result = NewHandle(root, std::move(path));
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (PredefinedRoot(key) >= 0) return ERROR_SUCCESS;
  auto* handle = reinterpret_cast<Handle*>(key);
  {
    std::lock_guard<std::mutex> lock(g_handleLock);
    if (!key || !g_handles.erase(handle)) return ERROR_INVALID_HANDLE;
  }
  delete handle;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (type != REG_SZ && type != REG_DWORD) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && (size != 4 || !data)) return ERROR_INVALID_PARAMETER;
  if (!data && size != 0) return ERROR_INVALID_PARAMETER;
  return WithStore(true, [&](Store& store, bool* changed) {
    Key* found = nullptr;
    LONG t = OpenedKey(store, key, &found);
    if (t != ERROR_SUCCESS) return t;
    std::string bytes;
    if (type == REG_SZ) {
      const char* text = reinterpret_cast<const char*>(data);
      bytes.assign(text ? text : "", text ? strnlen(text, size) : 0);
    } else {
      bytes.assign(reinterpret_cast<const char*>(data), 4);
    }
    std::string nameText = valueName ? valueName : "";
    if (Value* existing = found->FindValue(nameText)) {
      if (existing->type == type && existing->data == bytes) return ERROR_SUCCESS;
      existing->type = type;
      existing->data = std::move(bytes);
    } else {
      found->values.push_back({std::move(nameText), type, std::move(bytes)});
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return WithStore(false, [&](Store& store, bool*) {
    Key* found = nullptr;
    LONG t = OpenedKey(store, key, &found);
    if (t != ERROR_SUCCESS) return t;
    Value* v = found->FindValue(valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyData(*v, type, data, size);
  });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  return WithStore(true, [&](Store& store, bool* changed) {
    Key* found = nullptr;
    LONG t = OpenedKey(store, key, &found);
    if (t != ERROR_SUCCESS) return t;
    Value* v = found->FindValue(valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    found->values.erase(found->values.begin() + (v - found->values.data()));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

LONG DeleteKey(HKEY key, LPCSTR subKey, bool wholeTree) {
  return WithStore(true, [&](Store& store, bool* changed) {
    int root = 0;
    Path path;
    Key* found = nullptr;
    LONG t = Target(store, key, subKey, &root, &path, &found);
    if (t != ERROR_SUCCESS) return t;
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (wholeTree && (!subKey || !*subKey)) {
      *changed = !found->children.empty() || !found->values.empty();
      found->children.clear();
      found->values.clear();
      return ERROR_SUCCESS;
    }
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a root
    if (!wholeTree && !found->children.empty()) return ERROR_ACCESS_DENIED;
    Key* parent = Walk(&store.roots[root], Path(path.begin(), path.end() - 1));
    parent->children.erase(Lower(path.back()));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(key, subKey, false);
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, true); }

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, LPSTR className,
                   DWORD* classSize, void*) {
  return WithStore(false, [&](Store& store, bool*) {
    Key* found = nullptr;
    LONG t = OpenedKey(store, key, &found);
    if (t != ERROR_SUCCESS) return t;
    if (index >= found->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = found->children.begin();
    std::advance(it, index);
    if (className && classSize && *classSize > 0) className[0] = '\0';
    if (classSize) *classSize = 0;
    return CopyOut(it->second->name, name, nameSize);
  });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
  return WithStore(false, [&](Store& store, bool*) {
    Key* found = nullptr;
    LONG t = OpenedKey(store, key, &found);
    if (t != ERROR_SUCCESS) return t;
    if (index >= found->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = found->values[index];
    LONG r = CopyOut(v.name, name, nameSize);
    if (r != ERROR_SUCCESS) return r;
    return CopyData(v, type, data, dataSize);
  });
}

LONG RegistryBeginBatch() {
  if (t_batch) {
    ++t_batch->depth;
    return ERROR_SUCCESS;
  }
  try {
    auto batch = std::make_unique<Batch>();
    g_storeLock.lock();
    batch->path = RegistryFilePath();
    batch->fileLock.TryAcquire(batch->path);
    LONG r = LoadStore(batch->path, &batch->store);
    if (r != ERROR_SUCCESS) {
      g_storeLock.unlock();
      return r;
    }
    batch->depth = 1;
    t_batch = batch.release();
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

namespace {

void EndBatch() {
  delete t_batch;
  t_batch = nullptr;
  g_storeLock.unlock();
}

}  // namespace

LONG RegistryCommitBatch() {
  if (!t_batch) return ERROR_INVALID_PARAMETER;
  if (--t_batch->depth > 0) return ERROR_SUCCESS;
  LONG r = ERROR_SUCCESS;
  if (t_batch->dirty) {
    try {
      r = LockedSave(t_batch->path, t_batch->store, &t_batch->fileLock);
    } catch (const std::bad_alloc&) {
      r = ERROR_OUTOFMEMORY;
    }
  }
  EndBatch();
  return r;
}

void RegistryAbortBatch() {
  if (t_batch) EndBatch();
}

void registry_faults::FailWrites(bool fail) { g_failWrites = fail; }
