// The two interfaces of the host runtime that a device server implements.
#pragma once

#include "host/host.h"

namespace host {

struct IKernelInformation : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c3000a1");
  virtual HRESULT get_ManufacturerIcon(gdx::IPicture** out) = 0;
  virtual HRESULT get_ManufacturerName(std::wstring* out) = 0;
  virtual HRESULT get_DeviceIcon(gdx::IPicture** out) = 0;
  virtual HRESULT get_DeviceName(std::wstring* out) = 0;
  virtual HRESULT get_DeviceDescription(std::wstring* out) = 0;
  virtual HRESULT get_ExternalHelpFile(std::wstring* out) = 0;
  virtual HRESULT get_StdMenuEntry(int32_t menuId, std::wstring* out) = 0;
  virtual HRESULT get_ExtMenuEntry(int32_t index, std::wstring* out) = 0;
  virtual HRESULT GetExtMenuDescription(int32_t index, std::wstring* applicationId,
                                        std::wstring* name, std::wstring* description) = 0;
  virtual HRESULT get_ServerPath(std::wstring* out) = 0;
  virtual HRESULT get_ServerName(std::wstring* out) = 0;
  virtual HRESULT GetLocalVersion(std::wstring* out) = 0;
};

// `name` is passed by reference and never changed; `obj` is replaced by the object the
// computation returns, which is also handed out (with its own reference) as `result`.
struct IDDDataModel : IUnknown {
  static constexpr Guid iid = MakeGuid("5d2c1a01-7e4b-4c61-9a0e-2f1b6c3000a2");
  virtual HRESULT GetCompilerAttrs(gdx::IStdCollection** result) = 0;
  virtual HRESULT InitVariables(IComponentModel* cm, IItemRefList* commands,
                                IItemRefList* relations) = 0;
  virtual HRESULT InitCommands(IComponentModel* cm, IItemRefList* commands,
                               IItemRefList* relations) = 0;
  virtual HRESULT InitCollections(IComponentModel* cm, IItemRefList* commands,
                                  IItemRefList* relations) = 0;
  virtual HRESULT InitMenus(IComponentModel* cm, IItemRefList* commands,
                            IItemRefList* relations) = 0;
  virtual HRESULT InitEditDisplays(IComponentModel* cm, IItemRefList* commands,
                                   IItemRefList* relations) = 0;
  virtual HRESULT InitMethods(IComponentModel* cm, IItemRefList* commands,
                              IItemRefList* relations) = 0;
  virtual HRESULT InitRelations(IComponentModel* cm, IItemRefList* commands,
                                IItemRefList* relations) = 0;
  virtual HRESULT InitArrays(IComponentModel* cm, IItemRefList* commands,
                             IItemRefList* relations) = 0;
  virtual HRESULT ComputeArrayAttrs(IKernel* k, IComponentModel* cm, std::wstring* name,
                                    IItemArray** obj, IItemArray** result) = 0;
  virtual HRESULT ComputeCmdAttrs(IKernel* k, IComponentModel* cm, std::wstring* name,
                                  ICommand** obj, ICommand** result) = 0;
  virtual HRESULT ComputeCollectionAttrs(IKernel* k, IComponentModel* cm, std::wstring* name,
                                         ICollection** obj, ICollection** result) = 0;
  virtual HRESULT ComputeEditDisplayAttrs(IKernel* k, IComponentModel* cm, std::wstring* name,
                                          IUnknown** obj, IUnknown** result) = 0;
  virtual HRESULT ComputeMenuAttrs(IKernel* k, IComponentModel* cm, std::wstring* name, IMenu** obj,
                                   IMenu** result) = 0;
  virtual HRESULT ComputeMethodAttrs(IKernel* k, IComponentModel* cm, std::wstring* name,
                                     IMethod** obj, IMethod** result) = 0;
  virtual HRESULT ComputeRefreshSpecifier(IKernel* k, IComponentModel* cm, std::wstring* name,
                                          IRefreshRelation** obj, IRefreshRelation** result) = 0;
  virtual HRESULT ComputeUnitSpecifier(IKernel* k, IComponentModel* cm, std::wstring* name,
                                       IUnknown** obj, IUnknown** result) = 0;
  virtual HRESULT ComputeVarAttrs(IKernel* k, IComponentModel* cm, std::wstring* name,
                                  IVariable** obj, IVariable** result) = 0;
  virtual HRESULT ComputeWriteAsOneSpecifier(IKernel* k, IComponentModel* cm, std::wstring* name,
                                             IUnknown** obj, IUnknown** result) = 0;
  virtual HRESULT ExecuteMethodBody(IKernel* k, IComponentModel* cm, std::wstring* name,
                                    Variant* obj, bool* inAbort) = 0;
  virtual HRESULT ComputeMethodValidity(IKernel* k, IComponentModel* cm, std::wstring* name,
                                        IMethod** obj, bool* result) = 0;
  virtual HRESULT ComputeVarType(IKernel* k, IComponentModel* cm, std::wstring* name,
                                 IVariable** obj, IVariable** result) = 0;
  virtual HRESULT ComputeVarValidity(IKernel* k, IComponentModel* cm, std::wstring* name,
                                     IVariable** obj, bool* result) = 0;
};

}  // namespace host
