#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "platform/registry_file.h"
#include "platform/registry_format.h"

namespace {

using lmx::registry::Key;
using lmx::registry::Lower;
using lmx::registry::Path;
using lmx::registry::SplitSubKey;
using lmx::registry::Store;
using lmx::registry::Value;
using lmx::registry::Walk;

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

// ---- Sessions: one load, the operation, at most one save ----

std::mutex g_storeLock;

struct Batch {
  explicit Batch(const std::string& path) : file(path) {}
  int depth = 0;
  bool dirty = false;
  lmx::registry::FileSession file;
  Store* store = nullptr;
};
thread_local Batch* t_batch = nullptr;

// `op(store, &changed)` returns a LONG; the store is written back when it changed anything.
template <typename Op>
LONG WithStore(bool writes, Op&& op) {
  try {
    if (t_batch) {
      bool changed = false;
      LONG result = op(*t_batch->store, &changed);
      if (changed) t_batch->store->generation = lmx::registry::NewGeneration();
      t_batch->dirty = t_batch->dirty || changed;
      return result;
    }
    std::lock_guard<std::mutex> lock(g_storeLock);
    lmx::registry::ClearProblem();
    lmx::registry::FileSession file(RegistryFilePath());
    // Locked before the read, or another process's change made in between would be lost.
    if (writes) file.LockForWriting();
    Store* store = nullptr;
    LONG loaded = file.Load(&store);
    if (loaded != ERROR_SUCCESS) return loaded;
    bool changed = false;
    LONG result;
    try {
      result = op(*store, &changed);
    } catch (...) {
      file.Invalidate();
      throw;
    }
    if (changed) {
      store->generation = lmx::registry::NewGeneration();
      LONG saved = file.Save();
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
    // Enumerations go index by index: resuming from the last position keeps each call a step
    // instead of a walk from the first subkey.
    // Guarded like the store itself: every call runs under the store lock.
    static struct {
      uint64_t generation = 0;
      const Key* key = nullptr;
      DWORD index = 0;
      std::map<std::string, std::unique_ptr<Key>>::const_iterator it;
    } cursor;
    auto it = found->children.cbegin();
    if (cursor.generation == store.generation && cursor.key == found && cursor.index <= index) {
      it = cursor.it;
      std::advance(it, index - cursor.index);
    } else {
      std::advance(it, index);
    }
    cursor = {store.generation, found, index, it};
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
    std::unique_lock<std::mutex> lock(g_storeLock);
    lmx::registry::ClearProblem();
    auto batch = std::make_unique<Batch>(RegistryFilePath());
    // A batch is how a registration writes: lock before reading.
    batch->file.LockForWriting();
    LONG r = batch->file.Load(&batch->store);
    if (r != ERROR_SUCCESS) return r;
    batch->depth = 1;
    t_batch = batch.release();
    lock.release();  // held until the batch ends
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
      r = t_batch->file.Save();
    } catch (const std::bad_alloc&) {
      t_batch->file.Invalidate();
      r = ERROR_OUTOFMEMORY;
    }
  }
  EndBatch();
  return r;
}

void RegistryAbortBatch() {
  if (!t_batch) return;
  t_batch->file.Invalidate();
  EndBatch();
}
