/*
 * A value that holds one of several kinds (numbers, Boolean, text, a counted object reference, or
 * a borrowed pointer to integers with a count) as a kind tag plus a union, with the text kept in a
 * separate wide string. This is the build used when the platform is not Windows. An Object takes
 * its own reference when it is created or copied and gives it back in Clear, which the destructor
 * and move assignment run. A LongRef only borrows its integers and never frees them. VarKindName
 * sits outside the platform switch, so every build has it.
 */
#include <gdx/platform.h>

#include <cstring>

namespace gdx {

const char* VarKindName(VarKind k) {
  switch (k) {
    case VarKind::Empty:
      return "Empty";
    case VarKind::Byte:
      return "Byte";
    case VarKind::Integer:
      return "Integer";
    case VarKind::Long:
      return "Long";
    case VarKind::Single:
      return "Single";
    case VarKind::Double:
      return "Double";
    case VarKind::String:
      return "String";
    case VarKind::Boolean:
      return "Boolean";
    case VarKind::Object:
      return "Object";
    case VarKind::LongRef:
      return "LongRef";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

#if !GDX_WINDOWS  // on Windows a Variant is a VARIANT: platform/windows/variant.cpp

Variant::Variant(const Variant& o) {
  CopyFrom(o);
}
// u_ is copied as raw bits, so an Object reference passes to the new value. Emptying the source
// afterwards stops its destructor from releasing that reference a second time.
Variant::Variant(Variant&& o) noexcept : kind_(o.kind_), u_(o.u_), n_(o.n_), s_(std::move(o.s_)) {
  o.kind_ = VarKind::Empty;
  o.u_ = {};
}
Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // Copying into a temporary first means the new value, with its AddRef, exists before Clear
    // releases the old one, even when o is owned by this value.
    Variant tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}
Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    // Drops this value's own reference before it takes over o's bits.
    Clear();
    kind_ = o.kind_;
    u_ = o.u_;
    n_ = o.n_;
    s_ = std::move(o.s_);
    o.kind_ = VarKind::Empty;
    o.u_ = {};
  }
  return *this;
}
Variant::~Variant() {
  Clear();
}

void Variant::Clear() {
  // Only an Object owns anything outside the union; a LongRef's pointer is borrowed and is left
  // alone.
  if (kind_ == VarKind::Object && u_.o) u_.o->Release();
  kind_ = VarKind::Empty;
  u_ = {};
  n_ = 0;
  s_.clear();
}

void Variant::CopyFrom(const Variant& o) {
  kind_ = o.kind_;
  u_ = o.u_;
  n_ = o.n_;
  s_ = o.s_;
  // The copy shares the object pointer, so it takes a reference of its own.
  if (kind_ == VarKind::Object && u_.o) u_.o->AddRef();
}

Variant Variant::FromByte(uint8_t v) {
  Variant r;
  r.kind_ = VarKind::Byte;
  r.u_.b = v;
  return r;
}
Variant Variant::FromInteger(int16_t v) {
  Variant r;
  r.kind_ = VarKind::Integer;
  r.u_.i = v;
  return r;
}
Variant Variant::FromLong(int32_t v) {
  Variant r;
  r.kind_ = VarKind::Long;
  r.u_.l = v;
  return r;
}
Variant Variant::FromSingle(float v) {
  Variant r;
  r.kind_ = VarKind::Single;
  r.u_.f = v;
  return r;
}
Variant Variant::FromDouble(double v) {
  Variant r;
  r.kind_ = VarKind::Double;
  r.u_.d = v;
  return r;
}
Variant Variant::FromString(std::wstring_view v) {
  Variant r;
  r.kind_ = VarKind::String;
  r.s_.assign(v);
  return r;
}
Variant Variant::FromBoolean(bool v) {
  Variant r;
  r.kind_ = VarKind::Boolean;
  r.u_.bo = v;
  return r;
}
Variant Variant::FromObject(IUnknown* v) {
  Variant r;
  r.kind_ = VarKind::Object;
  r.u_.o = v;
  // The Variant holds its own reference, so the caller keeps the one it passed in.
  if (v) v->AddRef();
  return r;
}
Variant Variant::FromLongRef(int32_t* p, int32_t count) {
  Variant r;
  r.kind_ = VarKind::LongRef;
  r.u_.p = p;
  // For a LongRef, n_ is the number of integers at p.
  r.n_ = count;
  return r;
}

bool Variant::IsNumeric() const {
  switch (kind_) {
    case VarKind::Byte:
    case VarKind::Integer:
    case VarKind::Long:
    case VarKind::Single:
    case VarKind::Double:
    case VarKind::Boolean:
      return true;
    default:
      return false;
  }
}

// Fails, leaving *out untouched, for String, Object and LongRef. Empty converts to 0.
bool Variant::ToDouble(double* out) const {
  switch (kind_) {
    case VarKind::Empty:
      *out = 0;
      return true;
    case VarKind::Byte:
      *out = u_.b;
      return true;
    case VarKind::Integer:
      *out = u_.i;
      return true;
    case VarKind::Long:
      *out = u_.l;
      return true;
    case VarKind::Single:
      *out = u_.f;
      return true;
    case VarKind::Double:
      *out = u_.d;
      return true;
    // True becomes -1, the Automation convention, so FromBoolean(true) yields -1.0.
    case VarKind::Boolean:
      *out = u_.bo ? -1 : 0;
      return true;
    default:
      return false;
  }
}

bool operator==(const Variant& a, const Variant& b) {
  // Equality never crosses kinds: FromLong(1) and FromDouble(1.0) compare unequal.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case VarKind::Empty:
      return true;
    case VarKind::Byte:
      return a.u_.b == b.u_.b;
    case VarKind::Integer:
      return a.u_.i == b.u_.i;
    case VarKind::Long:
      return a.u_.l == b.u_.l;
    case VarKind::Single:
      return a.u_.f == b.u_.f;
    case VarKind::Double:
      return a.u_.d == b.u_.d;
    case VarKind::String:
      return a.s_ == b.s_;
    case VarKind::Boolean:
      return a.u_.bo == b.u_.bo;
    case VarKind::Object:
      // Objects are equal only when they are the same pointer.
      return a.u_.o == b.u_.o;
    case VarKind::LongRef:
      // Compares the pointer and the count, not the integers they refer to.
      return a.u_.p == b.u_.p && a.n_ == b.n_;
  }
  return false;
}

#endif

}  // namespace gdx
