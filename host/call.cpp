/*
 * Wraps calls into a host kernel and its component model so that failures travel as exceptions.
 * Raise records error info and throws Raised with the HRESULT. The lookups turn a name into an
 * item reference of a given kind and raise E_OBJECT_NOT_SET when the host returns no object.
 * ToNumber and NumericValue read a variable as a double. GuardFailure, used in a catch handler,
 * turns whichever exception is in flight back into an HRESULT with matching error info.
 */
#include "host/call.h"

#include <cwchar>
#include <new>
#include <string>

namespace host {

void Raise(HRESULT hr, std::wstring_view source, std::wstring_view description) {
  gdx::SetErrorInfo(hr, source, description);
  throw Raised{hr};
}

ComPtr<IItemRef> MakeRef(std::wstring_view name, int32_t kind) {
  ComPtr<IItemRef> ref = New<IItemRef>();
  HR(ref->Init(gdx::Arg(name), kind));
  return ref;
}

namespace {
// The [[noreturn]] rests on Raise, which always throws after setting the error info.
[[noreturn]] void NotFound(std::wstring_view kind, std::wstring_view name) {
  std::wstring d(kind);
  d += L" ";
  d += name;
  d += L": the host answered nothing";
  Raise(gdx::E_OBJECT_NOT_SET, kErrorSource, d);
}
}  // namespace

ComPtr<IVariable> LookUpVariable(IKernel* kernel, std::wstring_view name) {
  ComPtr<IVariable> v;
  HR(kernel->GetVariable(MakeRef(name, kVariableKind).get(), v.put()));
  if (!v) NotFound(L"variable", name);
  return v;
}

ComPtr<IItemArray> LookUpItemArray(IKernel* kernel, std::wstring_view name) {
  ComPtr<IItemArray> a;
  HR(kernel->GetItemArray(MakeRef(name, kItemArrayKind).get(), a.put()));
  if (!a) NotFound(L"item array", name);
  return a;
}

ComPtr<ICollection> LookUpCollection(IKernel* kernel, std::wstring_view name) {
  ComPtr<ICollection> c;
  HR(kernel->GetCollection(MakeRef(name, kCollectionKind).get(), c.put()));
  if (!c) NotFound(L"collection", name);
  return c;
}

// Values that convert directly are taken first. A string is parsed with wcstod and accepted only
// when nothing but spaces follows the number, so "12.5  " gives 12.5 while "12abc" raises
// DISP_E_TYPEMISMATCH.
double ToNumber(const Variant& v, std::wstring_view name) {
  double d = 0;
  if (v.ToDouble(&d)) return d;
  if (v.kind() == gdx::VarKind::String) {
    const std::wstring s(v.string_value());
    const wchar_t* begin = s.c_str();
    wchar_t* end = nullptr;
    d = std::wcstod(begin, &end);
    while (end && *end == L' ') ++end;
    if (end != begin && end && *end == 0) return d;
  }
  std::wstring msg = L"value of ";
  msg += name;
  msg += L" is not a number";
  Raise(gdx::DISP_E_TYPEMISMATCH, kErrorSource, msg);
}

double NumericValue(IKernel* kernel, std::wstring_view name) {
  Variant v;
  HR(LookUpVariable(kernel, name)->get_Value(&v));
  return ToNumber(v, name);
}

void Diagnose(IComponentModel* cm, std::wstring_view line) {
  ComPtr<IDiagnosticLog> log;
  HR(cm->get_Diagnostics(log.put()));
  HR(Need(log, L"Diagnostics")->AddMessage(gdx::Arg(line)));
}

// This must run inside a catch block, because the bare throw rethrows the exception being handled.
// A Raised keeps the description Raise recorded when the stored code still matches; otherwise it
// gets a generic one. Every other exception maps to E_OUTOFMEMORY or E_UNEXPECTED.
HRESULT GuardFailure() {
  try {
    throw;
  } catch (const Raised& r) {
    gdx::ErrorInfo info;
    if (!gdx::GetErrorInfo(&info) || info.code != r.hr)
      gdx::SetErrorInfo(r.hr, kErrorSource, L"a host operation failed");
    return r.hr;
  } catch (const std::bad_alloc&) {
    gdx::SetErrorInfo(gdx::E_OUTOFMEMORY, kErrorSource, L"out of memory");
    return gdx::E_OUTOFMEMORY;
  } catch (...) {
    gdx::SetErrorInfo(gdx::E_UNEXPECTED, kErrorSource, L"unexpected failure");
    return gdx::E_UNEXPECTED;
  }
}

}  // namespace host
