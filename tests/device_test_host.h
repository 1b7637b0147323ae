// A reference host bound to the in-process data model, with every item registered: the tests
// of the device parameters set values, have items computed and read what was written.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "server/module.h"

namespace device_test {

using gdx::ComPtr;
using gdx::Variant;

// Variable values of one state: name and value; names not listed are Empty (count as 0).
using Values = std::vector<std::pair<std::wstring, Variant>>;

inline Variant I(int16_t v) {
  return Variant::FromInteger(v);
}
inline Variant D(double v) {
  return Variant::FromDouble(v);
}

// What one validity call answered, and the object's Validity afterwards.
struct ValidityCall {
  hostrt::Computation call;
  bool result = false;
  bool after = false;
};

class DeviceHost {
 public:
  DeviceHost() {
    EXPECT_EQ(server::CreateDataModel(host::IDDDataModel::iid, model_.put_void()), gdx::S_OK);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    EXPECT_EQ(host_->InitAll(), gdx::S_OK);
  }
  ~DeviceHost() {
    host_.reset();
    model_.reset();
  }

  hostrt::Host& host() { return *host_; }
  host::IDDDataModel* model() { return model_.get(); }

  // Replaces every value with those of `state`.
  void Use(const Values& state) {
    std::vector<std::wstring> names;
    for (const auto& [name, value] : host_->values()) names.push_back(name);
    for (const auto& name : names) host_->ClearValue(name);
    for (const auto& [name, value] : state) host_->SetValue(name, value);
  }
  void Set(const std::wstring& name, const Variant& v) { host_->SetValue(name, v); }

  // ComputeVarAttrs on the registered object; returns that object.
  hostrt::Variable* Compute(const std::wstring& name, hostrt::Computation* out = nullptr) {
    hostrt::Computation c = host_->Compute(host::kVariableKind, name);
    EXPECT_TRUE(c.ok()) << "computing " << std::string(name.begin(), name.end());
    if (out) *out = std::move(c);
    return host_->Find<hostrt::Variable>(name);
  }

  // A variable object of the host's, not registered, whose Validity starts as `preset`.
  ComPtr<host::IVariable> NewVariable(bool preset) {
    ComPtr<host::IVariable> v;
    EXPECT_EQ(gdx::Create(&v), gdx::S_OK);
    if (v) {
      EXPECT_EQ(v->put_Validity(preset), gdx::S_OK);
    }
    return v;
  }

  // ComputeVarValidity on a new object whose Validity starts as `preset`.
  ValidityCall Validity(const std::wstring& name, bool preset) {
    ValidityCall r;
    ComPtr<host::IVariable> obj = NewVariable(preset);
    r.call = host_->Record(name, host::kVariableKind, [&] {
      std::wstring n = name;
      host::IVariable* p = obj.get();
      p->AddRef();
      gdx::HRESULT hr =
          model_->ComputeVarValidity(host_->kernel(), host_->componentModel(), &n, &p, &r.result);
      if (p) p->Release();
      return hr;
    });
    EXPECT_EQ(obj->get_Validity(&r.after), gdx::S_OK);
    return r;
  }

  // ComputeVarAttrs on a new object whose Validity starts as `preset`; answers its Validity.
  ValidityCall AttrsValidity(const std::wstring& name, bool preset) {
    ValidityCall r;
    ComPtr<host::IVariable> obj = NewVariable(preset);
    r.call = host_->Record(name, host::kVariableKind, [&] {
      std::wstring n = name;
      host::IVariable* p = obj.get();
      p->AddRef();
      host::IVariable* result = nullptr;
      gdx::HRESULT hr =
          model_->ComputeVarAttrs(host_->kernel(), host_->componentModel(), &n, &p, &result);
      if (result) {
        EXPECT_EQ(result->get_Validity(&r.result), gdx::S_OK);
        result->Release();
      }
      if (p) p->Release();
      return hr;
    });
    EXPECT_EQ(obj->get_Validity(&r.after), gdx::S_OK);
    return r;
  }

 private:
  ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
};

// The names of recorded lookups, in order.
inline std::vector<std::wstring> Names(const std::vector<hostrt::Lookup>& lookups) {
  std::vector<std::wstring> names;
  for (const auto& l : lookups) names.push_back(l.name);
  return names;
}

inline std::string Narrow(std::wstring_view w) {
  return std::string(w.begin(), w.end());
}

}  // namespace device_test
