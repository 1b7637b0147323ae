// Error information, class registration, the standard collection and text conversion.
#include <gdx/platform.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace gdx {

#if !GDX_WINDOWS  // on Windows: platform/windows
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

#endif

// ---- identifiers ------------------------------------------------------------------------------

std::wstring GuidToString(const Guid& g) {
  wchar_t buf[40];
  std::swprintf(buf, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.d1, g.d2, g.d3,
                g.d4[0], g.d4[1], g.d4[2], g.d4[3], g.d4[4], g.d4[5], g.d4[6], g.d4[7]);
  return buf;
}

#if !GDX_WINDOWS  // on Windows: platform/windows
// ---- class registration -------------------------------------------------------------------
//
// The registrations live in one list, guarded by a mutex and changed rarely. Every change bumps
// a generation number. Each thread creates objects through its own copy of the list, a small
// hash table that holds a reference to every factory in it; it renews the copy when the
// generation has moved. Creating an object therefore takes no lock, scans nothing and writes
// nothing that another thread reads. A thread's copy keeps the factories it holds alive until
// the thread next creates an object or ends.

namespace {
struct ClassEntry {
  Guid clsid;
  IClassFactory* factory;
  uint32_t cookie;
};

std::mutex g_classesMutex;
std::vector<ClassEntry>& Classes() {  // newest first
  static std::vector<ClassEntry> classes;
  return classes;
}
uint32_t g_nextCookie = 1;
std::atomic<uint64_t> g_classesGeneration{1};

uint64_t HashGuid(const Guid& g) {
  uint64_t w[2];
  std::memcpy(w, &g, sizeof w);
  uint64_t h = w[0] ^ (w[1] * 0x9E3779B97F4A7C15ull);
  h ^= h >> 33;  // every bit reaches the low ones the table uses
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

struct ClassSlot {
  Guid clsid;
  IClassFactory* factory = nullptr;  // holds a reference; nothing: an empty slot
};

// One thread's copy of the registrations: open addressing, at most half full.
class ThreadClasses {
 public:
  ThreadClasses() = default;
  ThreadClasses(const ThreadClasses&) = delete;
  ThreadClasses& operator=(const ThreadClasses&) = delete;
  ~ThreadClasses() {
    Release(slots_);
    for (auto& r : retired_) Release(r);
  }

  // The factory of `clsid`, from a copy that is current.
  IClassFactory* Find(const Guid& clsid) {
    if (generation_ != g_classesGeneration.load(std::memory_order_acquire)) Renew();
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = HashGuid(clsid) & mask;; i = (i + 1) & mask) {
      const ClassSlot& s = slots_[i];
      if (!s.factory) return nullptr;
      if (s.clsid == clsid) return s.factory;
    }
  }

  // Calls into a factory nest (a factory may create objects in turn); a copy replaced while a
  // call is running is released only when the outermost call has returned.
  void Enter() { ++depth_; }
  void Leave() {
    if (--depth_ == 0 && !retired_.empty()) {
      auto retired = std::move(retired_);
      retired_.clear();
      for (auto& r : retired) Release(r);
    }
  }

 private:
  static void Release(std::vector<ClassSlot>& slots) {
    for (ClassSlot& s : slots)
      if (s.factory) std::exchange(s.factory, nullptr)->Release();
  }

  void Renew() {
    std::vector<ClassSlot> fresh;
    uint64_t generation = 0;
    {
      std::lock_guard lock(g_classesMutex);
      generation = g_classesGeneration.load(std::memory_order_relaxed);
      const auto& classes = Classes();
      size_t capacity = 8;
      while (capacity < 2 * classes.size()) capacity *= 2;
      fresh.resize(capacity);
      size_t mask = capacity - 1;
      for (const ClassEntry& e : classes) {  // newest first: the latest registration wins
        size_t i = HashGuid(e.clsid) & mask;
        while (fresh[i].factory && !(fresh[i].clsid == e.clsid)) i = (i + 1) & mask;
        if (fresh[i].factory) continue;
        fresh[i] = {e.clsid, e.factory};
        e.factory->AddRef();
      }
    }
    std::swap(slots_, fresh);
    generation_ = generation;
    if (depth_ > 0)
      retired_.push_back(std::move(fresh));
    else
      Release(fresh);
  }

  uint64_t generation_ = 0;
  std::vector<ClassSlot> slots_;
  std::vector<std::vector<ClassSlot>> retired_;
  int depth_ = 0;
};

constinit thread_local ThreadClasses* t_classes = nullptr;  // the thread's copy, once made
ThreadClasses& MakeThreadClasses() {
  thread_local ThreadClasses classes;
  t_classes = &classes;
  return classes;
}
}  // namespace

HRESULT RegisterClassObject(const Guid& clsid, IClassFactory* factory, uint32_t* cookie) {
  if (!factory || !cookie) return E_POINTER;
  std::lock_guard lock(g_classesMutex);
  factory->AddRef();
  *cookie = g_nextCookie++;
  // The latest registration of a class wins.
  Classes().insert(Classes().begin(), ClassEntry{clsid, factory, *cookie});
  g_classesGeneration.fetch_add(1, std::memory_order_release);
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
        g_classesGeneration.fetch_add(1, std::memory_order_release);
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
  ThreadClasses& classes = t_classes ? *t_classes : MakeThreadClasses();
  IClassFactory* factory = classes.Find(clsid);
  if (!factory) {
    SetErrorInfo(REGDB_E_CLASSNOTREG, L"platform", L"class not registered: " + GuidToString(clsid));
    return REGDB_E_CLASSNOTREG;
  }
  classes.Enter();
  HRESULT hr = factory->CreateInstance(nullptr, iid, out);
  classes.Leave();
  return hr;
}

#endif

// ---- the standard collection --------------------------------------------------------------

namespace {
class StdCollection final : public IStdCollection {
 public:
  HRESULT GDX_CALL QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IUnknown::iid || iid == IStdCollection::iid) {
      *out = static_cast<IStdCollection*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t GDX_CALL AddRef() override { return ++refs_; }
  uint32_t GDX_CALL Release() override {
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GDX_CALL Add(const Variant& item, TextIn keyArg) override {
    const std::wstring_view key = View(keyArg);
    if (!key.empty())
      for (auto& e : items_)
        if (e.first == key) {
          SetErrorInfo(E_INVALIDARG, L"Collection", L"key is already associated with an element");
          return E_INVALIDARG;
        }
    items_.emplace_back(std::wstring(key), item);
    return S_OK;
  }
  HRESULT GDX_CALL get_Count(int32_t* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<int32_t>(items_.size());
    return S_OK;
  }
  HRESULT GDX_CALL get_Item(int32_t index, Variant* out) override {
    if (!out) return E_POINTER;
    if (index < 1 || index > static_cast<int32_t>(items_.size())) return E_INVALIDARG;
    *out = items_[static_cast<size_t>(index - 1)].second;
    return S_OK;
  }
  HRESULT GDX_CALL get_Key(int32_t index, Text* out) override {
    if (!out) return E_POINTER;
    if (index < 1 || index > static_cast<int32_t>(items_.size())) return E_INVALIDARG;
    return ReturnText(out, items_[static_cast<size_t>(index - 1)].first);
  }
  HRESULT GDX_CALL ItemByKey(TextIn keyArg, Variant* out) override {
    if (!out) return E_POINTER;
    const std::wstring_view key = View(keyArg);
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
