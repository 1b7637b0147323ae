// A host session over the in-process data model, with helpers for the variable, array and
// collection tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/call.h"
#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "testing/accounting.h"
#include "server/module.h"

namespace vartest {

using gdx::ComPtr;
using gdx::HRESULT;
using gdx::Variant;

// The data model with every item registered in a reference host.
class Session : public testing::Test {
 protected:
  void SetUp() override {
    aliveAtStart_ = testing::accounting().alive();
    ASSERT_EQ(server::CreateDataModel(host::IDDDataModel::iid, model_.put_void()), gdx::S_OK);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    ASSERT_EQ(host_->InitAll(), gdx::S_OK);
  }
  void TearDown() override {
    testing::DisarmFailure();
    testing::accounting().tracing = false;
    testing::accounting().trace.clear();
    host_.reset();
    model_.reset();
    EXPECT_EQ(testing::accounting().alive(), aliveAtStart_) << "host objects still referenced";
  }

  hostrt::Host& host() { return *host_; }
  void Set(const wchar_t* name, const Variant& v) { host_->SetValue(name, v); }
  void SetLong(const wchar_t* name, int32_t v) { Set(name, Variant::FromLong(v)); }

  template <class C>
  C* Item(std::wstring_view name) {
    C* c = host_->Find<C>(name);
    EXPECT_NE(c, nullptr) << gdx::ToUtf8(name);
    return c;
  }
  hostrt::Variable* Var(std::wstring_view name) { return Item<hostrt::Variable>(name); }

  // Computes a registered item through the host (as the host keeps its items current).
  hostrt::Computation Compute(int32_t kind, std::wstring_view name) {
    hostrt::Computation c = host_->Compute(kind, name);
    EXPECT_TRUE(c.ok()) << gdx::ToUtf8(name) << ": " << gdx::ToUtf8(c.error.description);
    return c;
  }
  hostrt::Variable* ComputeVar(std::wstring_view name) {
    Compute(host::kVariableKind, name);
    return Var(name);
  }

  // Runs `body` (server code that may raise) inside a frame for `name`, as a data-model entry
  // point would.
  hostrt::Computation Run(std::wstring_view name, const std::function<void()>& body) {
    return host_->Record(name, host::kVariableKind, [&] { return host::Guard(body); });
  }

  // The host operations that `body` performs, as "Class(item).op(args)" without object ids.
  std::vector<std::string> Trace(const std::function<void()>& body) {
    testing::accounting().trace.clear();
    testing::accounting().tracing = true;
    body();
    testing::accounting().tracing = false;
    std::vector<std::string> out;
    static const std::regex kId("#[0-9]+");
    for (const testing::TraceEntry& e : testing::accounting().trace)
      out.push_back(std::regex_replace(e.ToString(), kId, ""));
    testing::accounting().trace.clear();
    return out;
  }

  ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
  int64_t aliveAtStart_ = 0;
};

inline std::vector<std::wstring> Names(const std::vector<hostrt::Lookup>& lookups) {
  std::vector<std::wstring> out;
  for (const auto& l : lookups) out.push_back(l.name);
  return out;
}

// The (name, kind) of a reference, or ("", -1) for nothing.
inline std::pair<std::wstring, int32_t> RefOf(const ComPtr<host::IItemRef>& ref) {
  auto* r = hostrt::Concrete<hostrt::ItemRef>(ref);
  if (!r) return {L"", -1};
  return {r->name.value_or(L""), r->kind.value_or(-1)};
}

}  // namespace vartest
