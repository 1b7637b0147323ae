// com_check.exe: what a script host or a late-binding client meets in the registered server.
// Both classes are created by ProgID as IDispatch; the IDispatch is the classes' default dual
// interface, described by the module's type library; a call that the server itself fails
// leaves its description in the thread's error information (and the object says it does, with
// ISupportErrorInfo); the module may unload once
// everything is released. Prints one line per check, exit status 1 if any fails.
#include "host/dd_interfaces.h"
#include "server/identity.h"
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on

#include <cstdio>
#include <string>

namespace {

// Counts failed checks; main turns a nonzero count into exit status 1.
int failures = 0;

// hr is printed only for a failing check, e.g. "FAIL: X (0x80004002)"; checks without an HRESULT
// leave the default S_OK.
void Check(bool ok, const char* what, HRESULT hr = S_OK) {
  std::printf("%s: %s", ok ? "ok" : "FAIL", what);
  if (!ok) std::printf(" (0x%08lX)", static_cast<unsigned long>(hr));
  std::printf("\n");
  if (!ok) ++failures;
}

std::string Narrow(const wchar_t* s) {
  std::string out;
  // Each non-ASCII character becomes '?', e.g. L"é1" gives "?1"; a null pointer gives an empty
  // string.
  for (; s && *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

const GUID& Native(const gdx::Guid& g) {
  // Reinterprets the gdx GUID as a Windows GUID, which depends on the two having the same layout.
  return reinterpret_cast<const GUID&>(g);
}

void CheckClass(const wchar_t* progId, const wchar_t* defaultName, const gdx::Guid& defaultIid,
                const gdx::Guid& hostIid) {
  const std::string cls = Narrow(progId);
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  Check(SUCCEEDED(hr), (cls + ": ProgID registered").c_str(), hr);
  // Every later check needs the object, so a missing ProgID or a failed creation ends this class's
  // checks.
  if (FAILED(hr)) return;
  IDispatch* dispatch = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(&dispatch));
  Check(SUCCEEDED(hr) && dispatch, (cls + ": created as IDispatch").c_str(), hr);
  if (!dispatch) return;

  // One object: the default interface is this IDispatch, IUnknown is the same from every side.
  IUnknown* viaDefault = nullptr;
  hr = dispatch->QueryInterface(Native(defaultIid), reinterpret_cast<void**>(&viaDefault));
  // COM identity: asking the IDispatch for the default IID must return the same pointer, not
  // another one.
  Check(SUCCEEDED(hr) && viaDefault == dispatch,
        (cls + ": default interface is the IDispatch").c_str(), hr);
  IUnknown* host = nullptr;
  hr = dispatch->QueryInterface(Native(hostIid), reinterpret_cast<void**>(&host));
  Check(SUCCEEDED(hr) && host, (cls + ": host interface from the IDispatch").c_str(), hr);
  IUnknown *unknown1 = nullptr, *unknown2 = nullptr;
  dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown1));
  if (host) host->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown2));
  // COM identity rule: IUnknown queried from any interface of one object is the same pointer. If
  // the host interface was not obtained, unknown2 stays null and this check fails.
  Check(unknown1 && unknown1 == unknown2, (cls + ": one IUnknown").c_str());

  UINT count = 0;
  hr = dispatch->GetTypeInfoCount(&count);
  // Exactly one type description is expected, the one for the default interface.
  Check(hr == S_OK && count == 1, (cls + ": GetTypeInfoCount 1").c_str(), hr);
  ITypeInfo* info = nullptr;
  hr = dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
  Check(hr == S_OK && info, (cls + ": GetTypeInfo").c_str(), hr);
  if (info) {
    BSTR name = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    // The type must carry the default interface's name and IID and be flagged both dual and
    // hidden.
    const bool described = name && std::wstring(name) == defaultName && attr &&
                           IsEqualGUID(attr->guid, Native(defaultIid)) &&
                           (attr->wTypeFlags & TYPEFLAG_FDUAL) &&
                           (attr->wTypeFlags & TYPEFLAG_FHIDDEN);
    Check(described, (cls + ": type information of " + Narrow(defaultName) +
                      " (dual, hidden): " + Narrow(name))
                         .c_str());
    if (attr) info->ReleaseTypeAttr(attr);
    SysFreeString(name);
    info->Release();
  }
  // Index 1 is past the single type info, so the expected result is DISP_E_BADINDEX.
  Check(dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info) == DISP_E_BADINDEX,
        (cls + ": GetTypeInfo 1 is DISP_E_BADINDEX").c_str());

  // The default interface declares no members: a name is unknown, a call finds no member.
  wchar_t member[] = L"ManufacturerName";
  LPOLESTR names[] = {member};
  DISPID id = 0;
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  // On an unknown name the DISPID slot is expected to be set to DISPID_UNKNOWN, not left at 0.
  Check(hr == DISP_E_UNKNOWNNAME && id == DISPID_UNKNOWN,
        (cls + ": GetIDsOfNames(ManufacturerName) is DISP_E_UNKNOWNNAME").c_str(), hr);
  // IDispatch requires IID_NULL here; any other IID is expected to give DISP_E_UNKNOWNINTERFACE.
  hr = dispatch->GetIDsOfNames(Native(hostIid), names, 1, LOCALE_USER_DEFAULT, &id);
  Check(hr == DISP_E_UNKNOWNINTERFACE, (cls + ": GetIDsOfNames for another interface").c_str(), hr);
  DISPPARAMS none{};
  VARIANT result;
  VariantInit(&result);
  hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                        &result, nullptr, nullptr);
  // The result must stay VT_EMPTY: a member that is not found writes no value.
  Check(hr == DISP_E_MEMBERNOTFOUND && result.vt == VT_EMPTY,
        (cls + ": Invoke(DISPID_VALUE) is DISP_E_MEMBERNOTFOUND").c_str(), hr);

  // Every reference taken above is released here, which the DllCanUnloadNow check in main depends
  // on.
  if (unknown1) unknown1->Release();
  if (unknown2) unknown2->Release();
  if (host) host->Release();
  if (viaDefault) viaDefault->Release();
  dispatch->Release();
}

// A call the server itself fails: a known variable with no item object to fill in.
void CheckErrorInfo() {
  host::IDDDataModel* model = nullptr;
  CLSID clsid{};
  CLSIDFromProgID(std::wstring(server::kProgIdDDDataModel).c_str(), &clsid);
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                Native(host::IDDDataModel::iid), reinterpret_cast<void**>(&model));
  // Created directly through the host interface rather than IDispatch, so ComputeVarAttrs can be
  // called.
  Check(SUCCEEDED(hr) && model, "DDDataModel: created as IDDDataModel", hr);
  if (!model) return;
  ISupportErrorInfo* support = nullptr;
  hr = model->QueryInterface(reinterpret_cast<const gdx::Guid&>(IID_ISupportErrorInfo),
                             reinterpret_cast<void**>(&support));
  // ISupportErrorInfo must answer S_OK for the host interface and S_FALSE for IDispatch, telling
  // clients which interface's failures leave error information.
  Check(SUCCEEDED(hr) && support &&
            support->InterfaceSupportsErrorInfo(Native(host::IDDDataModel::iid)) == S_OK &&
            support->InterfaceSupportsErrorInfo(IID_IDispatch) == S_FALSE,
        "DDDataModel: ISupportErrorInfo vouches for IDDDataModel only", hr);
  if (support) support->Release();

  // Clears the thread's error object first, so any error information found afterward comes from
  // the call below.
  SetErrorInfo(0, nullptr);
  gdx::Text name(L"CURROUTPTIMECONST");
  host::IVariable* obj = nullptr;
  host::IVariable* result = nullptr;
  // obj points to a null interface, so no item object is given, and the call is expected to fail
  // with E_OBJECT_NOT_SET.
  hr = model->ComputeVarAttrs(nullptr, nullptr, &name, &obj, &result);
  IErrorInfo* error = nullptr;
  // GetErrorInfo returns S_FALSE when nothing is set, and it also clears the thread's error
  // object.
  const bool hasError = ::GetErrorInfo(0, &error) == S_OK && error;
  BSTR source = nullptr, description = nullptr;
  if (hasError) {
    error->GetSource(&source);
    error->GetDescription(&description);
    error->Release();
  }
  // With no error information both parts are null, and Narrow turns them into empty text, giving
  // ": ".
  const std::string text = Narrow(source) + ": " + Narrow(description);
  // Passes only if the HRESULT, the source (the module's name) and a description mentioning "item
  // object" all match.
  Check(hr == static_cast<HRESULT>(gdx::E_OBJECT_NOT_SET) && hasError &&
            std::wstring(source ? source : L"") == server::kModuleName && description &&
            std::wstring(description).find(L"item object") != std::wstring::npos,
        ("ComputeVarAttrs without an object fails with the server's error information: " + text)
            .c_str(),
        hr);
  SysFreeString(source);
  SysFreeString(description);
  model->Release();
}

}  // namespace

int main() {
  // Exit status 2 marks a COM start-up failure, kept apart from status 1 for failed checks.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  CheckClass(std::wstring(server::kProgIdKernelInformation).c_str(), L"_KernelInformation",
             server::kIidKernelInformationDefault, host::IKernelInformation::iid);
  CheckClass(std::wstring(server::kProgIdDDDataModel).c_str(), L"_DDDataModel",
             server::kIidDDDataModelDefault, host::IDDDataModel::iid);
  CheckErrorInfo();

  // Everything released: the module may unload.
  HMODULE module = GetModuleHandleW(std::wstring(server::kModuleFileName).c_str());
  auto canUnload = module ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                                reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")))
                          : nullptr;
  // DllCanUnloadNow returns S_OK only when the module may be unloaded, so every object and
  // interface must already be released; a module that is not found fails this check.
  Check(canUnload && canUnload() == S_OK, "DllCanUnloadNow is S_OK after release");
  CoUninitialize();
  std::printf("com_check: %d failure(s)\n", failures);
  // Nonzero when any check failed, after the summary line is printed.
  return failures ? 1 : 0;
}
