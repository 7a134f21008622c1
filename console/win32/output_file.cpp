// Output files on Windows: a new temporary beside the target, put in its place with
// MoveFileEx. A read-only file that the rules allow to be replaced stays read-only; a file
// with other hard links is rewritten in place so that every name sees the new content.
#include "console/output_file.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "console/output_file_system.h"
#include "console/win32/system_message.h"
#include "platform/module_file.h"

namespace lmx::host {

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t end = path.find_last_of(kPathSeparators);
  if (end == std::string::npos) return ".";
  if (end == 0 || (end == 2 && path[1] == ':')) return path.substr(0, end + 1);
  return path.substr(0, end);
}

std::string BaseOf(const std::string& path) {
  const size_t end = path.find_last_of(kPathSeparators);
  return end == std::string::npos ? path : path.substr(end + 1);
}

// "." + as much of the name as fits + "~" + six characters: never longer than the 255
// characters a name may have, nor the whole path than the MAX_PATH of the A calls. Cut on a
// character boundary of the code page.
std::string TemporaryName(const std::string& target, uint32_t salt) {
  std::string base = BaseOf(target);
  char full[MAX_PATH];
  const DWORD fullLength = GetFullPathNameA(target.c_str(), MAX_PATH, full, nullptr);
  const size_t folder = fullLength > 0 && fullLength < MAX_PATH && fullLength >= base.size()
                            ? fullLength - base.size()
                            : 0;
  const size_t room =
      std::min<size_t>(255, MAX_PATH - 1 - std::min<size_t>(folder, MAX_PATH - 9)) - 1 - 7;
  if (base.size() > room) {
    size_t cut = 0;
    for (const char* p = base.c_str(); *p && static_cast<size_t>(p - base.c_str()) <= room;) {
      cut = static_cast<size_t>(p - base.c_str());
      p = CharNextA(p);
    }
    base.resize(cut);
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = "~";
  for (int i = 0; i < 6; ++i, salt /= 36) suffix += kLetters[salt % 36];
  const size_t end = target.find_last_of(kPathSeparators);
  const std::string prefix = end == std::string::npos ? "" : target.substr(0, end + 1);
  return prefix + "." + base + suffix;
}

bool IsFile(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// How many names the file has; 1 when it cannot be told.
DWORD LinkCount(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD links = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 1;
  CloseHandle(file);
  return links;
}

// The temporary's content over the target's, the target's name and links kept.
bool CopyOver(const std::string& from, const std::string& to, DWORD* why) {
  HANDLE in =
      CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = in == INVALID_HANDLE_VALUE ? INVALID_HANDLE_VALUE
                                          : CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr,
                                                        TRUNCATE_EXISTING, 0, nullptr);
  bool ok = out != INVALID_HANDLE_VALUE;
  char chunk[65536];
  while (ok) {
    DWORD got = 0, put = 0;
    ok = ReadFile(in, chunk, sizeof chunk, &got, nullptr) != 0;
    if (!ok || got == 0) break;
    ok = WriteFile(out, chunk, got, &put, nullptr) != 0 && put == got;
  }
  ok = ok && FlushFileBuffers(out) != 0;
  *why = ok ? 0 : GetLastError();
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  return ok;
}

}  // namespace

bool CheckOutput(const std::string& path, const OutputRules& rules, std::string* error) {
  if (path.empty()) {
    *error = "empty output file name";
    return false;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = GetLastError();
    // A new file: its directory must be there.
    const DWORD directory = GetFileAttributesA(DirectoryOf(path).c_str());
    if (why == ERROR_FILE_NOT_FOUND && directory != INVALID_FILE_ATTRIBUTES &&
        (directory & FILE_ATTRIBUTE_DIRECTORY)) {
      return true;
    }
    *error = "cannot write " + path + ": " + SystemMessage(why);
    return false;
  }
  if (!IsFile(attributes)) {
    *error = "cannot write " + path + ": not a regular file";
    return false;
  }
  if (!rules.replaceReadOnly && (attributes & FILE_ATTRIBUTE_READONLY)) {
    *error = path + " is read-only; --overwrite (-y) replaces it";
    return false;
  }
  return true;
}

namespace output_system {

// Names are taken as they are: Windows has no symbolic links that a user makes by default.
std::string Target(const std::string& path) { return path; }

FILE* CreateTemporary(const std::string& path, const std::string& target, std::string* name,
                      std::string* error) {
  static std::random_device seed;
  std::minstd_rand salt(seed());
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string candidate;
  DWORD why = 0;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    candidate = TemporaryName(target, static_cast<uint32_t>(salt()));
    // Shared for deletion: RemoveTemporaryOutputs removes a temporary by its name while it
    // is still open, as unlink does on POSIX.
    file = CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    why = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (why != 0 && why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot create " + path + ": " + SystemMessage(why);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  FILE* stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!stream) {
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(file);
    }
    DeleteFileA(candidate.c_str());
    *error = "cannot write " + path;
    return nullptr;
  }
  *name = candidate;
  return stream;
}

bool CloseTemporary(FILE* stream, const std::string&, std::string* reason) {
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  DWORD why = ok ? 0 : ERROR_WRITE_FAULT;
  if (ok) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    ok = FlushFileBuffers(handle) != 0;
    if (!ok) why = GetLastError();
  }
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) *reason = SystemMessage(why ? why : ERROR_WRITE_FAULT);
  return ok;
}

bool PutInPlace(const std::string& temporary, const std::string& target, std::string* reason) {
  const DWORD old = GetFileAttributesA(target.c_str());
  const bool replacing = old != INVALID_FILE_ATTRIBUTES && IsFile(old);
  const bool readOnly = replacing && (old & FILE_ATTRIBUTE_READONLY);
  // A read-only file is only replaced when the rules allowed it at Open; it stays read-only.
  if (readOnly) SetFileAttributesA(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  DWORD why = 0;
  bool done;
  if (replacing && LinkCount(target) > 1) {
    done = CopyOver(temporary, target, &why);
    if (done) DeleteFileA(temporary.c_str());
  } else {
    done = MoveFileExA(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!done) why = GetLastError();
  }
  if (readOnly) {
    SetFileAttributesA(
        target.c_str(),
        (GetFileAttributesA(target.c_str()) & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY);
  }
  if (!done) *reason = SystemMessage(why);
  return done;
}

void RemoveTemporary(const std::string& name) { DeleteFileA(name.c_str()); }

}  // namespace output_system

}  // namespace lmx::host
