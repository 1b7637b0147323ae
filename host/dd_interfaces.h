// The two interfaces of the host runtime that a device server implements.
#pragma once

#include "host/host.h"

namespace host {

// Read-only description of the device server for the host. Every member is a getter or a Get call
// that fills out parameters, so no data reaches the server through this interface except a menu
// identifier or an index. Each answer comes back as Text or gdx::IPicture through a pointer,
// paired with the HRESULT of the call.
struct IKernelInformation : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c3000a1");
  virtual HRESULT GDX_CALL get_ManufacturerIcon(gdx::IPicture** out) = 0;
  virtual HRESULT GDX_CALL get_ManufacturerName(Text* out) = 0;
  virtual HRESULT GDX_CALL get_DeviceIcon(gdx::IPicture** out) = 0;
  virtual HRESULT GDX_CALL get_DeviceName(Text* out) = 0;
  virtual HRESULT GDX_CALL get_DeviceDescription(Text* out) = 0;
  virtual HRESULT GDX_CALL get_ExternalHelpFile(Text* out) = 0;
  // Standard menu entries are addressed by a menu identifier. Extension entries are addressed by
  // an index, both in get_ExtMenuEntry and in GetExtMenuDescription, which answers three texts for
  // one index in a single call.
  virtual HRESULT GDX_CALL get_StdMenuEntry(int32_t menuId, Text* out) = 0;
  virtual HRESULT GDX_CALL get_ExtMenuEntry(int32_t index, Text* out) = 0;
  virtual HRESULT GDX_CALL GetExtMenuDescription(int32_t index, Text* applicationId, Text* name,
                                                 Text* description) = 0;
  // The server's path, its name and its local version are three separate texts, each read on its
  // own.
  virtual HRESULT GDX_CALL get_ServerPath(Text* out) = 0;
  virtual HRESULT GDX_CALL get_ServerName(Text* out) = 0;
  virtual HRESULT GDX_CALL GetLocalVersion(Text* out) = 0;
};

// `name` is passed by reference and never changed; `obj` is replaced by the object the
// computation returns, which is also handed out (with its own reference) as `result`.
struct IDDDataModel : IUnknown {
  // The host's entry points into the device description. The Init calls come per item kind, and
  // each Compute call works on one item, named by `name`, and hands back an object or a Bool.
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c3000a2");
  virtual HRESULT GDX_CALL GetCompilerAttrs(gdx::IStdCollection** result) = 0;
  // All eight Init calls share one shape: the component model, plus the command list and the
  // relation list. IItemRefList offers Add, so a callee can append item references to either list.
  virtual HRESULT GDX_CALL InitVariables(IComponentModel* cm, IItemRefList* commands,
                                         IItemRefList* relations) = 0;
  virtual HRESULT GDX_CALL InitCommands(IComponentModel* cm, IItemRefList* commands,
                                        IItemRefList* relations) = 0;
  virtual HRESULT GDX_CALL InitCollections(IComponentModel* cm, IItemRefList* commands,
                                           IItemRefList* relations) = 0;
  virtual HRESULT GDX_CALL InitMenus(IComponentModel* cm, IItemRefList* commands,
                                     IItemRefList* relations) = 0;
  virtual HRESULT GDX_CALL InitEditDisplays(IComponentModel* cm, IItemRefList* commands,
                                            IItemRefList* relations) = 0;
  virtual HRESULT GDX_CALL InitMethods(IComponentModel* cm, IItemRefList* commands,
                                       IItemRefList* relations) = 0;
  virtual HRESULT GDX_CALL InitRelations(IComponentModel* cm, IItemRefList* commands,
                                         IItemRefList* relations) = 0;
  virtual HRESULT GDX_CALL InitArrays(IComponentModel* cm, IItemRefList* commands,
                                      IItemRefList* relations) = 0;
  // `k` reaches the live items and their current values, as LookUpVariable and NumericValue in
  // call.h use it. `cm` reaches the item registry and the diagnostic log.
  virtual HRESULT GDX_CALL ComputeArrayAttrs(IKernel* k, IComponentModel* cm, Text* name,
                                             IItemArray** obj, IItemArray** result) = 0;
  virtual HRESULT GDX_CALL ComputeCmdAttrs(IKernel* k, IComponentModel* cm, Text* name,
                                           ICommand** obj, ICommand** result) = 0;
  virtual HRESULT GDX_CALL ComputeCollectionAttrs(IKernel* k, IComponentModel* cm, Text* name,
                                                  ICollection** obj, ICollection** result) = 0;
  // Edit displays, unit specifiers and write-as-one specifiers have no interface of their own
  // here, so their object and their result travel as plain IUnknown.
  virtual HRESULT GDX_CALL ComputeEditDisplayAttrs(IKernel* k, IComponentModel* cm, Text* name,
                                                   IUnknown** obj, IUnknown** result) = 0;
  virtual HRESULT GDX_CALL ComputeMenuAttrs(IKernel* k, IComponentModel* cm, Text* name,
                                            IMenu** obj, IMenu** result) = 0;
  virtual HRESULT GDX_CALL ComputeMethodAttrs(IKernel* k, IComponentModel* cm, Text* name,
                                              IMethod** obj, IMethod** result) = 0;
  virtual HRESULT GDX_CALL ComputeRefreshSpecifier(IKernel* k, IComponentModel* cm, Text* name,
                                                   IRefreshRelation** obj,
                                                   IRefreshRelation** result) = 0;
  virtual HRESULT GDX_CALL ComputeUnitSpecifier(IKernel* k, IComponentModel* cm, Text* name,
                                                IUnknown** obj, IUnknown** result) = 0;
  virtual HRESULT GDX_CALL ComputeVarAttrs(IKernel* k, IComponentModel* cm, Text* name,
                                           IVariable** obj, IVariable** result) = 0;
  virtual HRESULT GDX_CALL ComputeWriteAsOneSpecifier(IKernel* k, IComponentModel* cm, Text* name,
                                                      IUnknown** obj, IUnknown** result) = 0;
  // Unlike the other Compute calls, the object here is a Variant.
  // IComponentModel::GetMethodServices takes a Variant and a name of the same kind to reach the
  // services of one method run.
  virtual HRESULT GDX_CALL ExecuteMethodBody(IKernel* k, IComponentModel* cm, Text* name,
                                             Variant* obj, Bool* inAbort) = 0;
  // The two validity calls answer a Bool instead of a new object, so `obj` is only read here.
  virtual HRESULT GDX_CALL ComputeMethodValidity(IKernel* k, IComponentModel* cm, Text* name,
                                                 IMethod** obj, Bool* result) = 0;
  // Has the same shape as ComputeVarAttrs but is a separate entry point for the variable's type.
  virtual HRESULT GDX_CALL ComputeVarType(IKernel* k, IComponentModel* cm, Text* name,
                                          IVariable** obj, IVariable** result) = 0;
  virtual HRESULT GDX_CALL ComputeVarValidity(IKernel* k, IComponentModel* cm, Text* name,
                                              IVariable** obj, Bool* result) = 0;
};

}  // namespace host
