// Automation variants on Windows: gdx::Variant is a VARIANT, managed with the system's own
// VariantClear / VariantCopy.
#include <gdx/platform.h>
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <cstddef>

namespace gdx {

// Raw reinterprets a Variant as a VARIANT in place, which needs identical size and alignment.
static_assert(sizeof(Variant) == sizeof(VARIANT));
static_assert(alignof(Variant) == alignof(VARIANT));

namespace {
VARIANT* Raw(Variant* v) {
  return reinterpret_cast<VARIANT*>(v);
}
const VARIANT* Raw(const Variant* v) {
  return reinterpret_cast<const VARIANT*>(v);
}
}  // namespace

Variant::Variant(const Variant& o) {
  CopyFrom(o);
}
// A bitwise take-over; with the source set to VT_EMPTY, its destructor frees nothing, so the BSTR
// or interface passes to this value.
Variant::Variant(Variant&& o) noexcept {
  *Raw(this) = *Raw(&o);
  o.vt_ = VT_EMPTY;
}
Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    Variant tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}
Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    // Frees this value's content before taking over o's bits.
    Clear();
    *Raw(this) = *Raw(&o);
    o.vt_ = VT_EMPTY;
  }
  return *this;
}
Variant::~Variant() {
  Clear();
}

void Variant::Clear() {
  if (vt_ == (VT_BYREF | VT_I4)) {
    vt_ = VT_EMPTY;  // refers to integers someone else owns
  } else {
    // VariantClear frees a BSTR or releases an interface, then sets VT_EMPTY.
    VariantClear(Raw(this));
  }
  // The first reserved word carries a LongRef's count, so it is zeroed along with the union.
  reserved_[0] = reserved_[1] = reserved_[2] = 0;
  u_ = {};
}

void Variant::CopyFrom(const Variant& o) {
  // VariantCopy clears its destination first, so the destination must be a valid empty VARIANT
  // before the call.
  VariantInit(Raw(this));
  // A bitwise copy keeps the pointer and the count in reserved_[0]. The referenced integers are
  // shared, not duplicated.
  if (o.vt_ == (VT_BYREF | VT_I4)) {
    *Raw(this) = *Raw(&o);
    return;
  }
  // When the copy fails, this value stays Empty.
  if (FAILED(VariantCopy(Raw(this), const_cast<VARIANT*>(Raw(&o))))) vt_ = VT_EMPTY;
}

VarKind Variant::kind() const {
  switch (vt_) {
    case VT_EMPTY:
      return VarKind::Empty;
    case VT_UI1:
      return VarKind::Byte;
    case VT_I2:
      return VarKind::Integer;
    case VT_I4:
      return VarKind::Long;
    case VT_R4:
      return VarKind::Single;
    case VT_R8:
      return VarKind::Double;
    case VT_BSTR:
      return VarKind::String;
    case VT_BOOL:
      return VarKind::Boolean;
    // VT_UNKNOWN and VT_DISPATCH both report Object.
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return VarKind::Object;
    case VT_BYREF | VT_I4:
      return VarKind::LongRef;
    // Any VARTYPE not listed, VT_I8 for example, reports Empty.
    default:
      return VarKind::Empty;
  }
}

Variant Variant::FromByte(uint8_t v) {
  Variant r;
  r.vt_ = VT_UI1;
  r.u_.b = v;
  return r;
}
Variant Variant::FromInteger(int16_t v) {
  Variant r;
  r.vt_ = VT_I2;
  r.u_.i = v;
  return r;
}
Variant Variant::FromLong(int32_t v) {
  Variant r;
  r.vt_ = VT_I4;
  r.u_.l = v;
  return r;
}
Variant Variant::FromSingle(float v) {
  Variant r;
  r.vt_ = VT_R4;
  r.u_.f = v;
  return r;
}
Variant Variant::FromDouble(double v) {
  Variant r;
  r.vt_ = VT_R8;
  r.u_.d = v;
  return r;
}
Variant Variant::FromString(std::wstring_view v) {
  Variant r;
  r.u_.s = AllocText(v);
  // When the text cannot be allocated, the result stays Empty.
  if (r.u_.s) r.vt_ = VT_BSTR;
  return r;
}
Variant Variant::FromBoolean(bool v) {
  Variant r;
  r.vt_ = VT_BOOL;
  // VARIANT_TRUE is -1 and VARIANT_FALSE is 0.
  r.u_.bo = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}
Variant Variant::FromObject(IUnknown* v) {
  Variant r;
  // Every object is tagged VT_UNKNOWN, even one that is also an IDispatch.
  r.vt_ = VT_UNKNOWN;
  r.u_.o = v;
  if (v) v->AddRef();
  return r;
}
Variant Variant::FromLongRef(int32_t* p, int32_t count) {
  Variant r;
  r.vt_ = VT_BYREF | VT_I4;
  r.u_.p = p;
  // The count rides in the first reserved word, stored as 16 bits.
  r.reserved_[0] = static_cast<uint16_t>(count);
  return r;
}

bool Variant::IsNumeric() const {
  switch (kind()) {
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

bool Variant::ToDouble(double* out) const {
  switch (kind()) {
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
    // Any non-zero Boolean converts to -1.
    case VarKind::Boolean:
      *out = u_.bo ? -1 : 0;
      return true;
    default:
      return false;
  }
}

bool operator==(const Variant& a, const Variant& b) {
  // The raw VARTYPE is compared, not the kind, so a VT_DISPATCH and a VT_UNKNOWN holding the same
  // pointer compare unequal.
  if (a.vt_ != b.vt_) return false;
  switch (a.kind()) {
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
      return a.string_value() == b.string_value();
    case VarKind::Boolean:
      // Any non-zero value counts as true on both sides, so 1 equals VARIANT_TRUE.
      return (a.u_.bo != 0) == (b.u_.bo != 0);
    case VarKind::Object:
      return a.u_.o == b.u_.o;
    case VarKind::LongRef:
      // Compares the pointer and the stored count, not the integers.
      return a.u_.p == b.u_.p && a.reserved_[0] == b.reserved_[0];
  }
  return false;
}

}  // namespace gdx
