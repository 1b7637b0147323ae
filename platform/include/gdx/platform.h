// The component platform: reference counted objects with interface queries, class
// factories, automation variants, per-thread error information, the standard collection and
// picture objects, module resources and a file-backed registration store.
//
// Both the device server and its host link this library. On Linux it plays the part the
// operating system's component runtime plays on Windows; on Windows (GDX_WINDOWS) the same
// declarations sit on the system's own COM: interfaces have its binary layout and calling
// convention, texts are BSTRs, variants are VARIANTs, booleans VARIANT_BOOLs, errors go through
// SetErrorInfo and objects are created with CoCreateInstance. Code that crosses an interface
// uses the types below (Text, TextIn, Bool, Variant) and stays the same on both systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(_WIN32)
#define GDX_WINDOWS 1
#define GDX_EXPORT
// The calling convention of COM interface members.
#define GDX_CALL __stdcall
#else
#define GDX_EXPORT __attribute__((visibility("default")))
#define GDX_CALL
#endif

namespace gdx {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
// "Object variable not set": an operation on an object reference that holds nothing.
constexpr HRESULT E_OBJECT_NOT_SET = static_cast<HRESULT>(0x800A005Bu);

constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}
constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}

// ---------------------------------------------------------------------------------------------
// Globally unique identifiers.

struct Guid {
  uint32_t d1 = 0;
  uint16_t d2 = 0;
  uint16_t d3 = 0;
  uint8_t d4[8] = {};

  friend constexpr bool operator==(const Guid& a, const Guid& b) {
    if (!std::is_constant_evaluated()) {  // two 64-bit words each
      static_assert(sizeof(Guid) == 16);
      uint64_t x[2], y[2];
      std::memcpy(x, &a, 16);
      std::memcpy(y, &b, 16);
      return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    if (a.d1 != b.d1 || a.d2 != b.d2 || a.d3 != b.d3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.d4[i] != b.d4[i]) return false;
    return true;
  }
};

namespace detail {
constexpr uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  throw "bad hex digit in identifier";  // constant evaluation fails at compile time
}
constexpr uint32_t Hex(std::string_view s, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 4) | HexDigit(s[at + i]);
  return v;
}
}  // namespace detail

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at compile time.
consteval Guid MakeGuid(std::string_view s) {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
    throw "identifier must have the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  Guid g;
  g.d1 = detail::Hex(s, 0, 8);
  g.d2 = static_cast<uint16_t>(detail::Hex(s, 9, 4));
  g.d3 = static_cast<uint16_t>(detail::Hex(s, 14, 4));
  g.d4[0] = static_cast<uint8_t>(detail::Hex(s, 19, 2));
  g.d4[1] = static_cast<uint8_t>(detail::Hex(s, 21, 2));
  for (int i = 0; i < 6; ++i) g.d4[2 + i] = static_cast<uint8_t>(detail::Hex(s, 24 + 2 * i, 2));
  return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
GDX_EXPORT std::wstring GuidToString(const Guid& g);

// ---------------------------------------------------------------------------------------------
// Reference counted objects.

struct IUnknown {
  static constexpr Guid iid = MakeGuid("00000000-0000-0000-c000-000000000046");
  virtual HRESULT GDX_CALL QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t GDX_CALL AddRef() = 0;
  virtual uint32_t GDX_CALL Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Owning smart pointer for IUnknown-derived interfaces.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  explicit ComPtr(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& o) : p_(o.get()) {
    if (p_) p_->AddRef();
  }
  ~ComPtr() { reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  static ComPtr Attach(T* p) { return ComPtr(p, false); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases what is held and returns the slot for an out-parameter.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // Hands the reference to the caller (for out-parameters).
  T* detach() { return std::exchange(p_, nullptr); }
  // Copies into an out-parameter, adding a reference.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::iid, out->put_void());
  }

 private:
  T* p_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Texts and booleans as interfaces pass them.
//
//   TextIn   a text argument: x->put_Label(gdx::Arg(view)); the callee reads gdx::View(arg)
//   Text     a text result or by-reference text: gdx::Text s; x->get_Name(&s); gdx::View(s)
//   Bool     a boolean argument or result (VARIANT_BOOL on Windows: true is -1)
//
// On Linux these are std::wstring_view, std::wstring and bool, and Arg and View cost nothing.

#if GDX_WINDOWS
using Bstr = wchar_t*;  // BSTR: length-prefixed, allocated by the system's string allocator
using TextIn = Bstr;

GDX_EXPORT Bstr AllocText(std::wstring_view s);  // nullptr when out of memory
GDX_EXPORT void FreeText(Bstr b);
GDX_EXPORT std::wstring_view View(Bstr b);  // a null BSTR reads as empty

// An owned BSTR with the reading side of std::wstring; layout-identical to a BSTR, so a Text*
// is a BSTR* at the interface.
class Text {
 public:
  Text() = default;
  Text(std::wstring_view s) : b_(AllocText(s)) {}
  Text(const wchar_t* s) : b_(AllocText(s)) {}
  Text(const Text& o) : b_(AllocText(o.view())) {}
  Text(Text&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Text& operator=(Text o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  Text& operator=(std::wstring_view s) { return *this = Text(s); }
  Text& operator=(const wchar_t* s) { return *this = Text(s); }
  ~Text() { FreeText(b_); }

  void assign(std::wstring_view s) { *this = Text(s); }
  std::wstring_view view() const { return View(b_); }
  operator std::wstring_view() const { return view(); }
  std::wstring str() const { return std::wstring(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  const wchar_t* c_str() const { return b_ ? b_ : L""; }
  Bstr get() const { return b_; }
  Bstr* put() {
    *this = Text();
    return &b_;
  }
  friend bool operator==(const Text& a, std::wstring_view b) { return a.view() == b; }

 private:
  Bstr b_ = nullptr;
};
static_assert(sizeof(Text) == sizeof(Bstr));

inline std::wstring_view View(const Text& t) {
  return t.view();
}

// A temporary BSTR for one call: x->put_Label(gdx::Arg(view)).
class TextArg {
 public:
  explicit TextArg(std::wstring_view s) : b_(AllocText(s)) {}
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  ~TextArg() { FreeText(b_); }
  operator Bstr() const { return b_; }

 private:
  Bstr b_;
};
inline TextArg Arg(std::wstring_view s) {
  return TextArg(s);
}

// Hands out a new text through an out-argument, without reading what the argument held.
inline HRESULT ReturnText(Text* out, std::wstring_view v) {
  Bstr b = AllocText(v);
  if (!b) return E_OUTOFMEMORY;
  *reinterpret_cast<Bstr*>(out) = b;
  return S_OK;
}

// VARIANT_BOOL: true is -1, false 0.
struct Bool {
  int16_t v = 0;
  constexpr Bool() = default;
  constexpr Bool(bool b) : v(b ? -1 : 0) {}
  constexpr operator bool() const { return v != 0; }
};
static_assert(sizeof(Bool) == 2);
#else
using TextIn = std::wstring_view;
using Text = std::wstring;
using Bool = bool;
constexpr std::wstring_view Arg(std::wstring_view s) {
  return s;
}
constexpr std::wstring_view View(std::wstring_view s) {
  return s;
}
inline HRESULT ReturnText(Text* out, std::wstring_view v) {
  out->assign(v);
  return S_OK;
}
#endif

// ---------------------------------------------------------------------------------------------
// Automation variants.

enum class VarKind : uint16_t {
  Empty,
  Byte,     // unsigned 8-bit
  Integer,  // signed 16-bit
  Long,     // signed 32-bit
  Single,
  Double,
  String,
  Boolean,
  Object,   // an IUnknown reference (may hold nothing)
  LongRef,  // a reference to one or more 32-bit integers owned by someone else
};

GDX_EXPORT const char* VarKindName(VarKind k);

class GDX_EXPORT Variant {
 public:
  Variant() = default;
  Variant(const Variant& o);
  Variant(Variant&& o) noexcept;
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;
  ~Variant();

  static Variant FromByte(uint8_t v);
  static Variant FromInteger(int16_t v);
  static Variant FromLong(int32_t v);
  static Variant FromSingle(float v);
  static Variant FromDouble(double v);
  static Variant FromString(std::wstring_view v);
  static Variant FromBoolean(bool v);
  static Variant FromObject(IUnknown* v);  // adds a reference
  static Variant FromLongRef(int32_t* p, int32_t count = 1);

#if GDX_WINDOWS
  VarKind kind() const;
  bool IsEmpty() const {
    return vt_ == 0;
  }
#else
  VarKind kind() const {
    return kind_;
  }
  bool IsEmpty() const {
    return kind_ == VarKind::Empty;
  }
#endif
  bool IsNumeric() const;  // Byte, Integer, Long, Single, Double, Boolean

  uint8_t byte_value() const {
    return u_.b;
  }
  int16_t integer_value() const {
    return u_.i;
  }
  int32_t long_value() const {
    return u_.l;
  }
  float single_value() const {
    return u_.f;
  }
  double double_value() const {
    return u_.d;
  }
#if GDX_WINDOWS
  bool boolean_value() const {
    return u_.bo != 0;
  }
  std::wstring_view string_value() const {
    return View(u_.s);
  }
  int32_t long_ref_count() const {
    return reserved_[0];
  }
#else
  bool boolean_value() const {
    return u_.bo;
  }
  std::wstring_view string_value() const {
    return s_;
  }
  int32_t long_ref_count() const {
    return n_;
  }
#endif
  IUnknown* object_value() const {
    return u_.o;
  }
  int32_t* long_ref() const {
    return u_.p;
  }

  // Numeric value of Empty (0), the numeric kinds and Boolean (-1 / 0). Other kinds: false.
  bool ToDouble(double* out) const;

  friend GDX_EXPORT bool operator==(const Variant& a, const Variant& b);

 private:
  void Clear();
  void CopyFrom(const Variant& o);

#if GDX_WINDOWS
  // The VARIANT layout: the type tag, three reserved words and the value. A LongRef
  // (VT_BYREF | VT_I4) keeps the number of integers it refers to in the first reserved word.
  uint16_t vt_ = 0;
  uint16_t reserved_[3] = {};
  union {
    uint8_t b;
    int16_t i;
    int32_t l;
    float f;
    double d;
    int16_t bo;
    Bstr s;
    IUnknown* o;
    int32_t* p;
    void* record[2];
  } u_{};
#else
  VarKind kind_ = VarKind::Empty;
  union {
    uint8_t b;
    int16_t i;
    int32_t l;
    float f;
    double d;
    bool bo;
    IUnknown* o;
    int32_t* p;
  } u_{};
  int32_t n_ = 0;
  std::wstring s_;
#endif
};

// ---------------------------------------------------------------------------------------------
// Per-thread error information: the object that carries source and description along with a
// failing call's result code.

struct ErrorInfo {
  HRESULT code = S_OK;
  std::wstring source;
  std::wstring description;
};

// Records the error of the current call on this thread (replacing any earlier one).
GDX_EXPORT void SetErrorInfo(HRESULT code, std::wstring_view source, std::wstring_view description);
// Reads the recorded error of this thread; false when none is recorded.
GDX_EXPORT bool GetErrorInfo(ErrorInfo* out);
GDX_EXPORT void ClearErrorInfo();

// ---------------------------------------------------------------------------------------------
// Class factories and object creation.

struct IClassFactory : IUnknown {
  static constexpr Guid iid = MakeGuid("00000001-0000-0000-c000-000000000046");
  virtual HRESULT GDX_CALL CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  virtual HRESULT GDX_CALL LockServer(int32_t lock) = 0;  // BOOL
};

// A process registers the factories of the classes it serves; CreateInstance finds them.
GDX_EXPORT HRESULT RegisterClassObject(const Guid& clsid, IClassFactory* factory, uint32_t* cookie);
GDX_EXPORT HRESULT RevokeClassObject(uint32_t cookie);
GDX_EXPORT HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out);

// Creates an object of the class T::clsid and queries it for T.
template <class T>
HRESULT Create(ComPtr<T>* out) {
  return CreateInstance(T::clsid, T::iid, out->put_void());
}

// Entry points of an in-process server module.
using DllGetClassObjectFn = HRESULT(GDX_CALL*)(const Guid* clsid, const Guid* iid, void** out);
using DllCanUnloadNowFn = HRESULT(GDX_CALL*)();
using DllRegisterServerFn = HRESULT(GDX_CALL*)();
using DllUnregisterServerFn = HRESULT(GDX_CALL*)();

// Loading a library and finding its exports. OpenLibrary answers nullptr and the loader's
// message in `error` when it cannot.
GDX_EXPORT void* OpenLibrary(const std::string& path, std::wstring* error);
GDX_EXPORT void* LibrarySymbol(void* library, const char* name);
GDX_EXPORT void CloseLibrary(void* library);

// The full path of the module file (library or program) that holds `address`; empty when
// unknown. ModuleFolder is the folder part, without a trailing separator.
GDX_EXPORT std::wstring ModulePath(const void* address);
GDX_EXPORT std::wstring ModuleFolder(const void* address);

// Prepares the calling thread for objects (a single-threaded apartment on Windows) for as long
// as it lives; nothing to do on Linux.
class GDX_EXPORT ThreadApartment {
 public:
  ThreadApartment();
  ~ThreadApartment();
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_ = S_OK;
};

#if GDX_WINDOWS
// An object of the class registered under the programmatic identifier `progId`
// (CLSIDFromProgID, then CoCreateInstance of an in-process server).
GDX_EXPORT HRESULT CreateInstanceByProgId(std::wstring_view progId, const Guid& iid, void** out);
// DllCanUnloadNow of the loaded module called `fileName`; S_OK also when it is not loaded.
GDX_EXPORT HRESULT LoadedModuleCanUnloadNow(std::wstring_view fileName);
#endif

// ---------------------------------------------------------------------------------------------
// Automation support of a server class whose default interface is a dual interface without
// members of its own. The class derives from Automation and asks Find in QueryInterface. On
// Windows Find answers IDispatch and the default interface with an IDispatch taken from the
// type information that the type library embedded in the module gives the default interface,
// and ISupportErrorInfo, which vouches for error information on the class's own interface. On
// Linux, which has neither, the default interface is the object's own interface.

#if GDX_WINDOWS
}  // namespace gdx
struct ITypeInfo;
struct tagDISPPARAMS;
struct tagEXCEPINFO;
namespace gdx {

struct IDispatch : IUnknown {
  static constexpr Guid iid = MakeGuid("00020400-0000-0000-c000-000000000046");
  virtual HRESULT GDX_CALL GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GDX_CALL GetTypeInfo(uint32_t index, uint32_t lcid, ::ITypeInfo** out) = 0;
  virtual HRESULT GDX_CALL GetIDsOfNames(const Guid& iid, wchar_t** names, uint32_t count,
                                         uint32_t lcid, int32_t* ids) = 0;
  virtual HRESULT GDX_CALL Invoke(int32_t id, const Guid& iid, uint32_t lcid, uint16_t flags,
                                  ::tagDISPPARAMS* params, Variant* result,
                                  ::tagEXCEPINFO* exception, uint32_t* argError) = 0;

 protected:
  ~IDispatch() = default;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr Guid iid = MakeGuid("df0b3d60-548f-101b-8e65-08002b2bd119");
  virtual HRESULT GDX_CALL InterfaceSupportsErrorInfo(const Guid& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

class GDX_EXPORT Automation : public IDispatch, public ISupportErrorInfo {
 public:
  HRESULT GDX_CALL GetTypeInfoCount(uint32_t* count) override;
  HRESULT GDX_CALL GetTypeInfo(uint32_t index, uint32_t lcid, ::ITypeInfo** out) override;
  HRESULT GDX_CALL GetIDsOfNames(const Guid& iid, wchar_t** names, uint32_t count, uint32_t lcid,
                                 int32_t* ids) override;
  HRESULT GDX_CALL Invoke(int32_t id, const Guid& iid, uint32_t lcid, uint16_t flags,
                          ::tagDISPPARAMS* params, Variant* result, ::tagEXCEPINFO* exception,
                          uint32_t* argError) override;
  HRESULT GDX_CALL InterfaceSupportsErrorInfo(const Guid& iid) override;

  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

 protected:
  // `iid`: the interface the class implements; `defaultIid`: its default interface.
  Automation(const Guid& iid, const Guid& defaultIid) : iid_(iid), defaultIid_(defaultIid) {}
  ~Automation();
  // What QueryInterface hands out for `iid` besides `object` itself; nullptr for nothing.
  void* Find(const Guid& iid, void* object);

 private:
  HRESULT TypeInfo(::ITypeInfo** out);

  Guid iid_, defaultIid_;
  ::ITypeInfo* info_ = nullptr;  // loaded on first use
};
#else
class Automation {
 protected:
  Automation(const Guid&, const Guid& defaultIid) : defaultIid_(defaultIid) {}
  void* Find(const Guid& iid, void* object) const { return iid == defaultIid_ ? object : nullptr; }

 private:
  Guid defaultIid_;
};
#endif

// ---------------------------------------------------------------------------------------------
// The standard automation collection: an ordered list of variants, optionally keyed.

struct IStdCollection : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c3000c1");
  virtual HRESULT GDX_CALL Add(const Variant& item, TextIn key) = 0;  // key may be empty
  virtual HRESULT GDX_CALL get_Count(int32_t* out) = 0;
  virtual HRESULT GDX_CALL get_Item(int32_t oneBasedIndex, Variant* out) = 0;
  virtual HRESULT GDX_CALL get_Key(int32_t oneBasedIndex, Text* out) = 0;
  virtual HRESULT GDX_CALL ItemByKey(TextIn key, Variant* out) = 0;
};

GDX_EXPORT HRESULT CreateStdCollection(IStdCollection** out);

// ---------------------------------------------------------------------------------------------
// Module resources. A module carries one resource blob: icon groups, string tables and a
// version record, each keyed by type, id and language.

enum class ResourceType : uint16_t { IconGroup = 14, String = 6, Version = 16 };

struct ResourceEntry {
  ResourceType type;
  uint16_t id;
  uint16_t language;
  std::span<const uint8_t> data;
};

// Finds a resource inside a blob; false when the blob is malformed or has no such entry.
GDX_EXPORT bool FindResource(std::span<const uint8_t> blob, ResourceType type, uint16_t id,
                             ResourceEntry* out);
// Lists every entry of a blob; false when the blob is malformed.
GDX_EXPORT bool ListResources(std::span<const uint8_t> blob,
                              void (*visit)(const ResourceEntry&, void*), void* context);

#if GDX_WINDOWS
// The system's picture object (the first members of IPicture; sizes in HIMETRIC units).
struct IPicture : IUnknown {
  static constexpr Guid iid = MakeGuid("7bf80980-bf32-101a-8bbb-00aa00300cab");
  virtual HRESULT GDX_CALL get_Handle(uint32_t* out) = 0;
  virtual HRESULT GDX_CALL get_hPal(uint32_t* out) = 0;
  virtual HRESULT GDX_CALL get_Type(int16_t* out) = 0;  // 3: icon
  virtual HRESULT GDX_CALL get_Width(int32_t* out) = 0;
  virtual HRESULT GDX_CALL get_Height(int32_t* out) = 0;
};
#else
// The icon picture object.
struct IPicture : IUnknown {
  static constexpr Guid iid = MakeGuid("7bf80980-bf32-101a-8bbb-00aa00300cab");
  virtual HRESULT GDX_CALL get_Type(int16_t* out) = 0;  // 3: icon
  virtual HRESULT GDX_CALL get_Width(int32_t* out) = 0;
  virtual HRESULT GDX_CALL get_Height(int32_t* out) = 0;
  virtual HRESULT GDX_CALL get_BitsPerPixel(int32_t* out) = 0;
  // Row-major, top row first, 3 bytes (blue, green, red) per pixel.
  virtual HRESULT GDX_CALL get_Pixels(std::span<const uint8_t>* out) = 0;
};
#endif

// The size in pixels and the colour depth of an icon picture.
GDX_EXPORT HRESULT PictureFormat(IPicture* picture, int32_t* width, int32_t* height,
                                 int32_t* bitsPerPixel);

// Loads icon group `id` of a module's resource blob as a new picture. On Windows the icon is
// the icon group resource `id` of the module file that holds the blob.
GDX_EXPORT HRESULT LoadIconPicture(std::span<const uint8_t> blob, uint16_t id, IPicture** out);

// The version record: fixed versions and the string block of one language and code page.
struct VersionRecord {
  uint16_t fileVersion[4] = {};
  uint16_t productVersion[4] = {};
  uint32_t fileType = 0;  // 2: dynamic-link library
  uint32_t fileOs = 0;    // 0x40004: 32-bit Windows
  uint32_t fileFlags = 0;
  uint16_t language = 0;
  uint16_t codePage = 0;
  std::pair<std::wstring, std::wstring> strings[16];
  int stringCount = 0;
};
GDX_EXPORT bool ParseVersionRecord(std::span<const uint8_t> data, VersionRecord* out);
// Decodes a string-table entry (UTF-16LE).
GDX_EXPORT std::wstring DecodeUtf16(std::span<const uint8_t> data);

// ---------------------------------------------------------------------------------------------
// Registration store: a hierarchy of keys with named string values. On Linux it is kept in a
// plain text file, $GDX_REGISTRY when that is set, else ~/.gdx-registry; on Windows it is the
// system registry's HKEY_CLASSES_ROOT.

GDX_EXPORT std::string RegistryPath();
GDX_EXPORT HRESULT RegSetValue(std::wstring_view key, std::wstring_view name,
                               std::wstring_view value);
GDX_EXPORT HRESULT RegGetValue(std::wstring_view key, std::wstring_view name, std::wstring* out);
// Removes a key with all its values and subkeys; removing a key that is absent succeeds.
GDX_EXPORT HRESULT RegDeleteTree(std::wstring_view key);

// Registers the type library `libid` (version "major.minor", locale `lcid`) embedded in the
// module file `modulePath`, with `helpDir`; removes that registration again (an absent one
// included).
GDX_EXPORT HRESULT RegisterTypeLibrary(std::wstring_view modulePath, const Guid& libid,
                                       std::wstring_view version, uint32_t lcid,
                                       std::wstring_view name, std::wstring_view helpDir);
GDX_EXPORT HRESULT UnregisterTypeLibrary(const Guid& libid, std::wstring_view version,
                                         uint32_t lcid);

// Text conversions used at the edges (files, terminals).
GDX_EXPORT std::string ToUtf8(std::wstring_view w);
GDX_EXPORT std::wstring FromUtf8(std::string_view s);

}  // namespace gdx
