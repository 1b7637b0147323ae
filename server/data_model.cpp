// DDDataModel: every member takes counted references to its object arguments for the call and
// hands it to a registration routine or to the name dispatcher of its kind. Errors raised
// inside come out as the member's result; nothing is kept between calls.
#include <new>

#include "commands/commands.h"
#include "host/call.h"
#include "methods/methods.h"
#include "model/menus/menus.h"
#include "model/registration/registration.h"
#include "model/relations/arrays.h"
#include "model/relations/collections.h"
#include "model/relations/relations.h"
#include "model/variables/variables.h"
#include "server/identity.h"
#include "server/module.h"

namespace server {

namespace {

using gdx::HRESULT;
using host::ComPtr;

// Replaces the caller's object with `next` (the object the routine returned).
template <class T>
void Store(T** obj, const ComPtr<T>& next) {
  // The same object needs no reference change.
  if (*obj == next.get()) return;
  T* old = *obj;
  *obj = next.get();
  // The new object is referenced before the old one is released. The caller's reference to the old
  // object is given up, and *obj now holds a reference of its own.
  if (*obj) (*obj)->AddRef();
  if (old) old->Release();
}

// The name dispatcher: on an exact match run the item's routine on `obj` and store what it
// returns into `obj`; an unknown name leaves `obj` as it came. Either way `obj` is the result.
template <class Def, class T, class Compute>
HRESULT Dispatch(const dd::ItemTable<Def>& table, Compute compute, host::IKernel* k,
                 host::IComponentModel* cm, gdx::Text* name, T** obj, T** result) {
  // *result is cleared before anything can fail.
  if (!name || !obj || !result) return gdx::E_POINTER;
  *result = nullptr;
  // Stale error information from an earlier call would otherwise seem to describe this call's
  // failure.
  gdx::ClearErrorInfo();
  ComPtr<host::IKernel> kernel(k);
  ComPtr<host::IComponentModel> model(cm);
  return host::Guard([&] {
    // Only an exact name match from the table runs a routine, and only then is an object required.
    // An unknown name with a null object succeeds with a null result.
    if (const Def* def = table.Find(*name)) {
      host::Need(*obj, L"item object");
      Store(obj, compute(*def, kernel.get(), model.get(), *obj));
    }
    *result = *obj;
    if (*result) (*result)->AddRef();
  });
}

// Used for kinds that have no table. It hands the object back with an added reference and never
// clears error information or touches the kernel.
template <class T>
HRESULT PassThrough(gdx::Text* name, T** obj, T** result) {
  if (!name || !obj || !result) return gdx::E_POINTER;
  *result = *obj;
  if (*result) (*result)->AddRef();
  return gdx::S_OK;
}

template <class F>
HRESULT Init(host::IComponentModel* cm, host::IItemRefList* commands, host::IItemRefList* relations,
             F&& init) {
  gdx::ClearErrorInfo();
  ComPtr<host::IComponentModel> model(cm);
  ComPtr<host::IItemRefList> commandList(commands), relationList(relations);
  return host::Guard([&] {
    // The component model must be present. The item lists may be null, and only InitCommands and
    // InitRelations pass one on.
    host::Need(model.get(), L"ComponentModel");
    init(model.get(), commandList.get(), relationList.get());
  });
}

class DDDataModel final : public ServerObject<host::IDDDataModel> {
 public:
  // Passes the default interface's IID to ServerObject.
  DDDataModel() : ServerObject(kIidDDDataModelDefault) {}
  HRESULT GDX_CALL QueryInterface(const gdx::Guid& iid, void** out) override {
    return Query(iid, out);
  }

  HRESULT GDX_CALL GetCompilerAttrs(gdx::IStdCollection** result) override {
    if (!result) return gdx::E_POINTER;
    return gdx::CreateStdCollection(result);
  }

  HRESULT GDX_CALL InitVariables(host::IComponentModel* cm, host::IItemRefList* c,
                                 host::IItemRefList* r) override {
    // Each Init member picks which of the two lists its routine receives: the command list for
    // InitCommands, the relation list for InitRelations, and neither for the rest.
    return Init(cm, c, r, [](auto* m, auto*, auto*) { dd::InitVariables(m); });
  }
  HRESULT GDX_CALL InitCommands(host::IComponentModel* cm, host::IItemRefList* c,
                                host::IItemRefList* r) override {
    return Init(cm, c, r, [](auto* m, auto* cl, auto*) { dd::InitCommands(m, cl); });
  }
  HRESULT GDX_CALL InitCollections(host::IComponentModel* cm, host::IItemRefList* c,
                                   host::IItemRefList* r) override {
    return Init(cm, c, r, [](auto* m, auto*, auto*) { dd::InitCollections(m); });
  }
  HRESULT GDX_CALL InitMenus(host::IComponentModel* cm, host::IItemRefList* c,
                             host::IItemRefList* r) override {
    return Init(cm, c, r, [](auto* m, auto*, auto*) { dd::InitMenus(m); });
  }
  HRESULT GDX_CALL InitEditDisplays(host::IComponentModel* cm, host::IItemRefList* c,
                                    host::IItemRefList* r) override {
    return Init(cm, c, r, [](auto* m, auto*, auto*) { dd::InitEditDisplays(m); });
  }
  HRESULT GDX_CALL InitMethods(host::IComponentModel* cm, host::IItemRefList* c,
                               host::IItemRefList* r) override {
    return Init(cm, c, r, [](auto* m, auto*, auto*) { dd::InitMethods(m); });
  }
  HRESULT GDX_CALL InitRelations(host::IComponentModel* cm, host::IItemRefList* c,
                                 host::IItemRefList* r) override {
    return Init(cm, c, r, [](auto* m, auto*, auto* rl) { dd::InitRelations(m, rl); });
  }
  HRESULT GDX_CALL InitArrays(host::IComponentModel* cm, host::IItemRefList* c,
                              host::IItemRefList* r) override {
    return Init(cm, c, r, [](auto* m, auto*, auto*) { dd::InitArrays(m); });
  }

  HRESULT GDX_CALL ComputeArrayAttrs(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                     host::IItemArray** obj, host::IItemArray** result) override {
    return Dispatch(dd::ArrayTable(), &dd::ComputeArray, k, cm, name, obj, result);
  }
  HRESULT GDX_CALL ComputeCmdAttrs(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                   host::ICommand** obj, host::ICommand** result) override {
    return Dispatch(dd::CommandTable(), &dd::ComputeCommand, k, cm, name, obj, result);
  }
  HRESULT GDX_CALL ComputeCollectionAttrs(host::IKernel* k, host::IComponentModel* cm,
                                          gdx::Text* name, host::ICollection** obj,
                                          host::ICollection** result) override {
    return Dispatch(dd::CollectionTable(), &dd::ComputeCollection, k, cm, name, obj, result);
  }
  HRESULT GDX_CALL ComputeEditDisplayAttrs(host::IKernel*, host::IComponentModel*, gdx::Text* name,
                                           gdx::IUnknown** obj, gdx::IUnknown** result) override {
    return PassThrough(name, obj, result);
  }
  HRESULT GDX_CALL ComputeMenuAttrs(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                    host::IMenu** obj, host::IMenu** result) override {
    return Dispatch(dd::MenuTable(), &dd::ComputeMenu, k, cm, name, obj, result);
  }
  HRESULT GDX_CALL ComputeMethodAttrs(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                      host::IMethod** obj, host::IMethod** result) override {
    return Dispatch(dd::MethodTable(), &dd::ComputeMethod, k, cm, name, obj, result);
  }
  HRESULT GDX_CALL ComputeRefreshSpecifier(host::IKernel* k, host::IComponentModel* cm,
                                           gdx::Text* name, host::IRefreshRelation** obj,
                                           host::IRefreshRelation** result) override {
    return Dispatch(dd::RelationTable(), &dd::ComputeRelation, k, cm, name, obj, result);
  }
  HRESULT GDX_CALL ComputeUnitSpecifier(host::IKernel*, host::IComponentModel*, gdx::Text* name,
                                        gdx::IUnknown** obj, gdx::IUnknown** result) override {
    return PassThrough(name, obj, result);
  }
  HRESULT GDX_CALL ComputeVarAttrs(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                   host::IVariable** obj, host::IVariable** result) override {
    return Dispatch(dd::VariableTable(), &dd::ComputeVariable, k, cm, name, obj, result);
  }
  HRESULT GDX_CALL ComputeWriteAsOneSpecifier(host::IKernel*, host::IComponentModel*,
                                              gdx::Text* name, gdx::IUnknown** obj,
                                              gdx::IUnknown** result) override {
    return PassThrough(name, obj, result);
  }

  HRESULT GDX_CALL ExecuteMethodBody(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                     gdx::Variant* obj, gdx::Bool* inAbort) override {
    if (!name || !obj || !inAbort) return gdx::E_POINTER;
    gdx::ClearErrorInfo();
    ComPtr<host::IKernel> kernel(k);
    ComPtr<host::IComponentModel> model(cm);
    return host::Guard([&] {
      // An unknown method name succeeds without doing anything, and *obj and *inAbort are left as
      // they came.
      if (const dd::MethodDef* def = dd::MethodTable().Find(*name))
        dd::ExecuteMethod(*def, kernel.get(), model.get(), *name, obj, inAbort);
    });
  }

  HRESULT GDX_CALL ComputeMethodValidity(host::IKernel* k, host::IComponentModel* cm,
                                         gdx::Text* name, host::IMethod** obj,
                                         gdx::Bool* result) override {
    // The object is required whatever the name, because the validity is read from it.
    if (!name || !obj || !result) return gdx::E_POINTER;
    gdx::ClearErrorInfo();
    ComPtr<host::IKernel> kernel(k);
    ComPtr<host::IComponentModel> model(cm);
    // No method restricts its own validity: known or not, the answer is the object's.
    return host::Guard([&] { host::HR(host::Need(*obj, L"item object")->get_Validity(result)); });
  }

  HRESULT GDX_CALL ComputeVarType(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                  host::IVariable** obj, host::IVariable** result) override {
    // Variable types go through the same table and routine as variable attributes.
    return ComputeVarAttrs(k, cm, name, obj, result);
  }

  HRESULT GDX_CALL ComputeVarValidity(host::IKernel* k, host::IComponentModel* cm, gdx::Text* name,
                                      host::IVariable** obj, gdx::Bool* result) override {
    if (!name || !obj || !result) return gdx::E_POINTER;
    gdx::ClearErrorInfo();
    ComPtr<host::IKernel> kernel(k);
    ComPtr<host::IComponentModel> model(cm);
    return host::Guard([&] {
      host::IVariable* v = host::Need(*obj, L"item object");
      // Only a known variable has its validity rule applied. The validity is then read from the
      // object either way.
      if (const dd::VarDef* def = dd::VariableTable().Find(*name))
        dd::ApplyValidity(*def, kernel.get(), v);
      host::HR(v->get_Validity(result));
    });
  }
};

}  // namespace

gdx::HRESULT CreateDataModel(const gdx::Guid& iid, void** out) {
  // A failed allocation comes back as E_OUTOFMEMORY instead of throwing.
  auto* p = new (std::nothrow) DDDataModel();
  if (!p) return gdx::E_OUTOFMEMORY;
  // The reference taken here keeps the object alive across QueryInterface and is given back
  // afterwards whatever QueryInterface returned, so the reference in *out is the one that remains.
  p->AddRef();
  gdx::HRESULT hr = p->QueryInterface(iid, out);
  p->Release();
  return hr;
}

}  // namespace server
