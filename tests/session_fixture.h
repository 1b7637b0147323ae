// A device session on the in-process data model against a simulated flowmeter, both starting
// as the embedded default device: the tests of online reads, edits and configurations.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/flowmeter.h"
#include "hartlink/in_process.h"
#include "online/method_run.h"
#include "hostrt/hostrt.h"
#include "server/module.h"
#include "online/device_session.h"
#include "tests/link_fixture.h"

namespace session_test {

using gdx::Variant;

using linktest::DefaultDeviceJson;
using linktest::ParseTyped;
using linktest::ReadFile;

inline double Num(const Variant& v) {
  double d = -999;
  v.ToDouble(&d);
  return d;
}

// One host with its data model, method session and device session, bound to a meter.
class Station {
 public:
  explicit Station(sim::Flowmeter& meter)
      : Station(std::make_unique<hartlink::InProcessLink>(meter)) {}
  // A station on a link of the test's own (e.g. one that fails).
  explicit Station(std::unique_ptr<hartlink::Link> link) : link_(std::move(link)) {
    EXPECT_EQ(server::CreateDataModel(host::IDDDataModel::iid, model_.put_void()), gdx::S_OK);
    host_ = std::make_unique<hostrt::Host>(model_.get());
    EXPECT_EQ(host_->InitAll(), gdx::S_OK);
    const nlohmann::json values = nlohmann::json::parse(DefaultDeviceJson());
    for (const auto& [name, value] : values.items())
      host_->SetValue(gdx::FromUtf8(name), ParseTyped(value.get<std::string>()));
    methods_ = std::make_unique<online::MethodSession>(*host_, *link_, operator_);
    device_ = std::make_unique<online::DeviceSession>(*methods_);
  }
  ~Station() {
    device_.reset();
    methods_.reset();
    host_.reset();
    model_.reset();
  }
  hostrt::Host& host() { return *host_; }
  online::MethodSession& methods() { return *methods_; }
  online::DeviceSession& device() { return *device_; }
  Variant Value(const wchar_t* name) const { return host_->GetValue(name); }

  // Exchanges sent with a write command so far.
  int Writes() const {
    int n = 0;
    for (const online::Exchange& x : methods_->exchanges())
      n += x.command == 175 || x.command == 6 || x.command == 17 || x.command == 18 ||
           x.command == 19;
    return n;
  }

 private:
  std::unique_ptr<hartlink::Link> link_;
  gdx::ComPtr<host::IDDDataModel> model_;
  std::unique_ptr<hostrt::Host> host_;
  online::ScriptedOperator operator_;
  std::unique_ptr<online::MethodSession> methods_;
  std::unique_ptr<online::DeviceSession> device_;
};

// A meter holding the default device.
inline void LoadDefault(sim::Flowmeter* meter) {
  linktest::LoadDefaultDevice(meter);
}

}  // namespace session_test
