#include "platform/registrar.h"

#include <cstring>
#include <new>

#include "platform/registry.h"

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// strchr would take a NUL byte for a separator, since it finds the string's terminator.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

struct Token {
  enum Kind { kOpen, kClose, kEquals, kWord, kQuoted };
  Kind kind;
  std::string raw;   // as written (without quotes for kQuoted), before replacement
  std::string text;  // after replacement
  int line;
};

class Parser {
 public:
  Parser(std::string_view script, const RegistrarReplacement* replacements, size_t count)
      : script_(script), replacements_(replacements), count_(count) {}

  bool Run(std::vector<RegistrarRoot>* roots) {
    if (!Lex()) return false;
    while (pos_ < tokens_.size()) {
      const Token& rootToken = tokens_[pos_++];
      RegistrarRoot root;
      if (rootToken.kind != Token::kWord) return Fail(rootToken, "expected a root key");
      if (EqualsNoCase(rootToken.raw, "HKCR") || EqualsNoCase(rootToken.raw, "HKEY_CLASSES_ROOT")) {
        root.rootIndex = 0;
      } else if (EqualsNoCase(rootToken.raw, "HKCU") ||
                 EqualsNoCase(rootToken.raw, "HKEY_CURRENT_USER")) {
        root.rootIndex = 1;
      } else {
        return Fail(rootToken, "unsupported root key");
      }
      if (!Expect(Token::kOpen, "expected '{' after the root key")) return false;
      if (!Body(&root.keys, nullptr)) return false;
      roots->push_back(std::move(root));
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(int line, const char* what) {
    error_ = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  bool Fail(const Token& token, const char* what) { return Fail(token.line, what); }

  bool Lex() {
    int line = 1;
    size_t i = 0;
    while (i < script_.size()) {
      char c = script_[i];
      if (c == '\n') ++line;
      if (IsSpace(c)) {
        ++i;
        continue;
      }
      Token token{Token::kWord, {}, {}, line};
      if (c == '\'') {
        token.kind = Token::kQuoted;
        size_t j = i + 1;
        while (true) {
          if (j >= script_.size()) return Fail(line, "unterminated quoted string");
          if (script_[j] == '\'') {
            if (j + 1 < script_.size() && script_[j + 1] == '\'') {
              token.raw.push_back('\'');
              j += 2;
              continue;
            }
            break;
          }
          if (script_[j] == '\n') ++line;
          token.raw.push_back(script_[j++]);
        }
        i = j + 1;
        if (i < script_.size() && !IsSpace(script_[i])) {
          return Fail(line, "a quoted string must be followed by white space");
        }
      } else {
        size_t j = i;
        while (j < script_.size() && !IsSpace(script_[j])) ++j;
        token.raw.assign(script_.substr(i, j - i));
        i = j;
        if (token.raw == "{")
          token.kind = Token::kOpen;
        else if (token.raw == "}")
          token.kind = Token::kClose;
        else if (token.raw == "=")
          token.kind = Token::kEquals;
      }
      if (!Replace(&token)) return false;
      tokens_.push_back(std::move(token));
    }
    return true;
  }

  // Replacements go into the token's text only; the token's kind was fixed from the script.
  bool Replace(Token* token) {
    const std::string& raw = token->raw;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        token->text.push_back(raw[i]);
        continue;
      }
      size_t close = raw.find('%', i + 1);
      if (close == std::string::npos) return Fail(*token, "unpaired '%'");
      std::string_view name(raw.data() + i + 1, close - i - 1);
      if (name.empty()) {
        token->text.push_back('%');
      } else {
        const RegistrarReplacement* found = nullptr;
        for (size_t r = 0; r < count_; ++r) {
          if (EqualsNoCase(replacements_[r].name, name)) found = &replacements_[r];
        }
        if (!found) return Fail(*token, "unknown replacement");
        token->text.append(found->value);
      }
      i = close;
    }
    return true;
  }

  bool AtEnd() const { return pos_ >= tokens_.size(); }
  int LastLine() const { return tokens_.empty() ? 1 : tokens_.back().line; }

  bool Expect(Token::Kind kind, const char* what) {
    if (AtEnd() || tokens_[pos_].kind != kind) {
      return AtEnd() ? Fail(LastLine(), what) : Fail(tokens_[pos_], what);
    }
    ++pos_;
    return true;
  }

  bool IsKeyword(const Token& token, const char* word) const {
    return token.kind == Token::kWord && EqualsNoCase(token.raw, word);
  }

  bool Name(std::string* out, bool allowEmpty) {
    if (AtEnd()) return Fail(LastLine(), "expected a name");
    const Token& token = tokens_[pos_];
    if (token.kind != Token::kWord && token.kind != Token::kQuoted) {
      return Fail(token, "expected a name");
    }
    if (!allowEmpty && token.text.empty()) return Fail(token, "empty key name");
    if (token.text.size() > 255 ||
        token.text.find_first_of(std::string_view("\\\n\r\0", 4)) != std::string::npos) {
      return Fail(token, "a key name holds a character keys cannot have");
    }
    *out = token.text;
    ++pos_;
    return true;
  }

  bool TypedValue(RegistrarValue* value) {
    if (!Expect(Token::kEquals, "expected '='")) return false;
    if (AtEnd()) return Fail(LastLine(), "expected a value type");
    const Token& type = tokens_[pos_++];
    if (AtEnd()) return Fail(type, "expected a value");
    const Token& data = tokens_[pos_++];
    if (data.kind != Token::kWord && data.kind != Token::kQuoted) {
      return Fail(data, "expected a value");
    }
    if (IsKeyword(type, "s")) {
      value->text = data.text;
      return true;
    }
    if (IsKeyword(type, "d")) {
      value->isNumber = true;
      const std::string& digits = data.text;
      bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
      uint64_t number = 0;
      if (digits.empty()) return Fail(data, "not a number");
      for (size_t i = hex ? 2 : 0; i < digits.size(); ++i) {
        char c = digits[i];
        int digit;
        if (c >= '0' && c <= '9')
          digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          digit = c - 'A' + 10;
        else
          return Fail(data, "not a number");
        number = number * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (number > 0xFFFFFFFFu) return Fail(data, "number out of range");
      }
      value->number = static_cast<DWORD>(number);
      return true;
    }
    return Fail(type, "unsupported value type");
  }

  // Keys and (where `values` is given) named values, up to and including the closing brace.
  bool Body(std::vector<RegistrarKey>* keys, std::vector<RegistrarValue>* values) {
    while (true) {
      if (AtEnd()) return Fail(LastLine(), "missing '}'");
      const Token& token = tokens_[pos_];
      if (token.kind == Token::kClose) {
        ++pos_;
        return true;
      }
      if (IsKeyword(token, "val")) {
        if (!values) return Fail(token, "a value needs a key");
        ++pos_;
        RegistrarValue value;
        if (!Name(&value.name, true) || !TypedValue(&value)) return false;
        values->push_back(std::move(value));
        continue;
      }
      RegistrarKey key;
      if (IsKeyword(token, "NoRemove"))
        key.flag = RegistrarKey::kNoRemove;
      else if (IsKeyword(token, "ForceRemove"))
        key.flag = RegistrarKey::kForceRemove;
      else if (IsKeyword(token, "Delete"))
        key.flag = RegistrarKey::kDelete;
      if (key.flag != RegistrarKey::kPlain) ++pos_;
      if (!Name(&key.name, false)) return false;
      if (!AtEnd() && tokens_[pos_].kind == Token::kEquals) {
        RegistrarValue value;
        if (!TypedValue(&value)) return false;
        key.values.push_back(std::move(value));
      }
      if (!AtEnd() && tokens_[pos_].kind == Token::kOpen) {
        ++pos_;
        if (!Body(&key.children, &key.values)) return false;
      }
      keys->push_back(std::move(key));
    }
  }

  std::string_view script_;
  const RegistrarReplacement* replacements_;
  size_t count_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  std::string error_;
};

HKEY RootKey(int index) { return index == 0 ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER; }

class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LONG SetValue(HKEY key, const RegistrarValue& value) {
  const char* name = value.name.empty() ? nullptr : value.name.c_str();
  if (value.isNumber) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                          sizeof value.number);
  }
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                        static_cast<DWORD>(value.text.size() + 1));
}

LONG DeleteTreeIfPresent(HKEY parent, const std::string& name) {
  LONG r = RegDeleteTreeA(parent, name.c_str());
  return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

LONG RegisterKeys(HKEY parent, const std::vector<RegistrarKey>& keys) {
  for (const RegistrarKey& key : keys) {
    if (key.flag == RegistrarKey::kDelete || key.flag == RegistrarKey::kForceRemove) {
      LONG r = DeleteTreeIfPresent(parent, key.name);
      if (r != ERROR_SUCCESS) return r;
      if (key.flag == RegistrarKey::kDelete) continue;
    }
    KeyHandle handle;
    LONG r = RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, handle.out(), nullptr);
    if (r != ERROR_SUCCESS) return r;
    for (const RegistrarValue& value : key.values) {
      r = SetValue(handle.get(), value);
      if (r != ERROR_SUCCESS) return r;
    }
    r = RegisterKeys(handle.get(), key.children);
    if (r != ERROR_SUCCESS) return r;
  }
  return ERROR_SUCCESS;
}

bool HasSubkeys(HKEY key) {
  char name[256];
  DWORD size = sizeof name;
  LONG r = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
  return r == ERROR_SUCCESS || r == ERROR_MORE_DATA;
}

LONG UnregisterKeys(HKEY parent, const std::vector<RegistrarKey>& keys) {
  for (const RegistrarKey& key : keys) {
    // Delete keys only ever existed to be deleted at registration.
    if (key.flag == RegistrarKey::kDelete) continue;
    if (key.flag == RegistrarKey::kForceRemove) {
      LONG r = DeleteTreeIfPresent(parent, key.name);
      if (r != ERROR_SUCCESS) return r;
      continue;
    }
    KeyHandle handle;
    LONG r = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, handle.out());
    if (r == ERROR_FILE_NOT_FOUND) continue;
    if (r != ERROR_SUCCESS) return r;
    r = UnregisterKeys(handle.get(), key.children);
    if (r != ERROR_SUCCESS) return r;
    for (const RegistrarValue& value : key.values) {
      if (value.name.empty()) continue;  // goes with its key
      r = RegDeleteValueA(handle.get(), value.name.c_str());
      if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return r;
    }
    // A key that others put keys below stays.
    if (key.flag == RegistrarKey::kNoRemove || HasSubkeys(handle.get())) continue;
    r = RegDeleteKeyA(parent, key.name.c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return r;
  }
  return ERROR_SUCCESS;
}

HRESULT Run(std::string_view script, const RegistrarReplacement* replacements, size_t count,
            bool doRegister) {
  try {
    std::vector<RegistrarRoot> roots;
    HRESULT hr = RegistrarParse(script, replacements, count, &roots);
    if (FAILED(hr)) return hr;
    LONG r = RegistryBeginBatch();
    if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
    for (const RegistrarRoot& root : roots) {
      r = doRegister ? RegisterKeys(RootKey(root.rootIndex), root.keys)
                     : UnregisterKeys(RootKey(root.rootIndex), root.keys);
      if (r != ERROR_SUCCESS) break;
    }
    if (r != ERROR_SUCCESS) {
      RegistryAbortBatch();
      return HRESULT_FROM_WIN32(r);
    }
    return HRESULT_FROM_WIN32(RegistryCommitBatch());
  } catch (const std::bad_alloc&) {
    RegistryAbortBatch();
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT RegistrarParse(std::string_view script, const RegistrarReplacement* replacements,
                       size_t count, std::vector<RegistrarRoot>* roots, std::string* error) {
  if (!roots) return E_POINTER;
  roots->clear();
  Parser parser(script, replacements, count);
  if (parser.Run(roots)) return S_OK;
  roots->clear();
  if (error) *error = parser.error();
  return DISP_E_EXCEPTION;
}

HRESULT RegistrarRegister(std::string_view script, const RegistrarReplacement* replacements,
                          size_t count) {
  return Run(script, replacements, count, true);
}

HRESULT RegistrarUnregister(std::string_view script, const RegistrarReplacement* replacements,
                            size_t count) {
  return Run(script, replacements, count, false);
}
