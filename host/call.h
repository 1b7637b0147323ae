// How the server calls the host: a failing host operation raises, which ends the current
// computation; the data-model entry point turns it into the call's error result. Nothing the
// host answers with "nothing" is dereferenced: Need() raises a clear error instead.
#pragma once

#include <string_view>

#include "host/host.h"

namespace host {

using gdx::ComPtr;

// Raised inside the server only; never leaves an interface member.
struct Raised {
  HRESULT hr;
};

// The error source the server names in errors of its own.
inline constexpr std::wstring_view kErrorSource = L"GDXHVS_H11460101";

inline void HR(HRESULT hr) {
  if (gdx::Failed(hr)) throw Raised{hr};
}

// Records an error of the server's own and raises it.
[[noreturn]] void Raise(HRESULT hr, std::wstring_view source, std::wstring_view description);

// A host object that must exist; `what` names it in the error.
template <class T>
T* Need(const ComPtr<T>& p, std::wstring_view what) {
  if (!p) [[unlikely]] {
    std::wstring d(what);
    d += L": the host answered nothing";
    Raise(gdx::E_OBJECT_NOT_SET, kErrorSource, d);
  }
  return p.get();
}

template <class T>
T* Need(T* p, std::wstring_view what) {
  if (!p) [[unlikely]] {
    std::wstring d(what);
    d += L": the host answered nothing";
    Raise(gdx::E_OBJECT_NOT_SET, kErrorSource, d);
  }
  return p;
}

// A new host object of class T::clsid.
template <class T>
ComPtr<T> New() {
  ComPtr<T> p;
  HR(gdx::Create(&p));
  Need(p, L"new host object");
  return p;
}

ComPtr<IItemRef> MakeRef(std::wstring_view name, int32_t kind);

// The variable called `name`, looked up through the kernel; raises when there is none.
ComPtr<IVariable> LookUpVariable(IKernel* kernel, std::wstring_view name);
// The item array / collection called `name`; raises when there is none.
ComPtr<IItemArray> LookUpItemArray(IKernel* kernel, std::wstring_view name);
ComPtr<ICollection> LookUpCollection(IKernel* kernel, std::wstring_view name);

// The current value of variable `name` as a number: Empty counts 0, Boolean -1 / 0, a text
// that reads as a number counts as that number; anything else raises an error naming `name`.
double NumericValue(IKernel* kernel, std::wstring_view name);
double ToNumber(const Variant& v, std::wstring_view name);

// Appends one line to the component model's diagnostic log.
void Diagnose(IComponentModel* cm, std::wstring_view line);

// Runs `body` and converts anything it raises into an error result; nothing escapes.
template <class F>
HRESULT Guard(F&& body) noexcept;

HRESULT GuardFailure();  // maps the exception in flight to an HRESULT (call from a catch)

template <class F>
HRESULT Guard(F&& body) noexcept {
  try {
    body();
    return gdx::S_OK;
  } catch (...) {
    return GuardFailure();
  }
}

}  // namespace host
