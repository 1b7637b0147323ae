// Error information, class registration, the standard collection and text conversion.
#include <gdx/platform.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace gdx {

// ---- error information ----------------------------------------------------------------------

namespace {
thread_local ErrorInfo t_error;
thread_local bool t_hasError = false;
}  // namespace

void SetErrorInfo(HRESULT code, std::wstring_view source, std::wstring_view description) {
  t_error.code = code;
  t_error.source.assign(source);
  t_error.description.assign(description);
  t_hasError = true;
}

bool GetErrorInfo(ErrorInfo* out) {
  if (!t_hasError) return false;
  if (out) *out = t_error;
  return true;
}

void ClearErrorInfo() {
  t_hasError = false;
  t_error = ErrorInfo{};
}

// ---- identifiers ------------------------------------------------------------------------------

std::wstring GuidToString(const Guid& g) {
  wchar_t buf[40];
  std::swprintf(buf, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.d1, g.d2, g.d3,
                g.d4[0], g.d4[1], g.d4[2], g.d4[3], g.d4[4], g.d4[5], g.d4[6], g.d4[7]);
  return buf;
}

// ---- class registration -------------------------------------------------------------------

namespace {
struct ClassEntry {
  Guid clsid;
  IClassFactory* factory;
  uint32_t cookie;
};
std::mutex g_classesMutex;
std::vector<ClassEntry>& Classes() {
  static std::vector<ClassEntry> classes;
  return classes;
}
uint32_t g_nextCookie = 1;
}  // namespace

HRESULT RegisterClassObject(const Guid& clsid, IClassFactory* factory, uint32_t* cookie) {
  if (!factory || !cookie) return E_POINTER;
  std::lock_guard lock(g_classesMutex);
  factory->AddRef();
  *cookie = g_nextCookie++;
  // The latest registration of a class wins.
  Classes().insert(Classes().begin(), ClassEntry{clsid, factory, *cookie});
  return S_OK;
}

HRESULT RevokeClassObject(uint32_t cookie) {
  IClassFactory* factory = nullptr;
  {
    std::lock_guard lock(g_classesMutex);
    auto& classes = Classes();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
      if (it->cookie == cookie) {
        factory = it->factory;
        classes.erase(it);
        break;
      }
    }
  }
  if (!factory) return E_INVALIDARG;
  factory->Release();
  return S_OK;
}

HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IClassFactory> factory;
  {
    std::lock_guard lock(g_classesMutex);
    for (auto& e : Classes())
      if (e.clsid == clsid) {
        factory = ComPtr<IClassFactory>(e.factory);
        break;
      }
  }
  if (!factory) {
    SetErrorInfo(REGDB_E_CLASSNOTREG, L"platform", L"class not registered: " + GuidToString(clsid));
    return REGDB_E_CLASSNOTREG;
  }
  return factory->CreateInstance(nullptr, iid, out);
}

// ---- the standard collection --------------------------------------------------------------

namespace {
class StdCollection final : public IStdCollection {
 public:
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IUnknown::iid || iid == IStdCollection::iid) {
      *out = static_cast<IStdCollection*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT Add(const Variant& item, std::wstring_view key) override {
    if (!key.empty())
      for (auto& e : items_)
        if (e.first == key) {
          SetErrorInfo(E_INVALIDARG, L"Collection", L"key is already associated with an element");
          return E_INVALIDARG;
        }
    items_.emplace_back(std::wstring(key), item);
    return S_OK;
  }
  HRESULT get_Count(int32_t* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<int32_t>(items_.size());
    return S_OK;
  }
  HRESULT get_Item(int32_t index, Variant* out) override {
    if (!out) return E_POINTER;
    if (index < 1 || index > static_cast<int32_t>(items_.size())) return E_INVALIDARG;
    *out = items_[static_cast<size_t>(index - 1)].second;
    return S_OK;
  }
  HRESULT get_Key(int32_t index, std::wstring* out) override {
    if (!out) return E_POINTER;
    if (index < 1 || index > static_cast<int32_t>(items_.size())) return E_INVALIDARG;
    *out = items_[static_cast<size_t>(index - 1)].first;
    return S_OK;
  }
  HRESULT ItemByKey(std::wstring_view key, Variant* out) override {
    if (!out) return E_POINTER;
    for (auto& e : items_)
      if (e.first == key) {
        *out = e.second;
        return S_OK;
      }
    return E_INVALIDARG;
  }

 private:
  std::atomic<uint32_t> refs_{1};
  std::vector<std::pair<std::wstring, Variant>> items_;
};
}  // namespace

HRESULT CreateStdCollection(IStdCollection** out) {
  if (!out) return E_POINTER;
  *out = new StdCollection();
  return S_OK;
}

// ---- text -----------------------------------------------------------------------------------

std::string ToUtf8(std::wstring_view w) {
  std::string s;
  s.reserve(w.size());
  for (wchar_t wc : w) {
    auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

std::wstring FromUtf8(std::string_view s) {
  std::wstring w;
  w.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 0x6 && i + 1 < s.size()) {
      c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((b >> 4) == 0xE && i + 2 < s.size()) {
      c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((b >> 3) == 0x1E && i + 3 < s.size()) {
      c = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
          ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      n = 4;
    }
    w += static_cast<wchar_t>(c);
    i += n;
  }
  return w;
}

}  // namespace gdx
