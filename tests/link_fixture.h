// Shared by the link tests: a host with the server's data model and the default device's values,
// and a simulated flowmeter loaded with the default device.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/flowmeter.h"
#include "host/dd_interfaces.h"
#include "hostrt/hostrt.h"
#include "server/module.h"

namespace linktest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string DefaultDeviceJson() {
  return ReadFile(std::string(GDX_SOURCE_DIR) + "/online/default_device.json");
}

inline void LoadDefaultDevice(sim::Flowmeter* meter) {
  std::string error;
  ASSERT_TRUE(meter->LoadJson(DefaultDeviceJson(), &error)) << error;
}

// "TYPE:TEXT" as the default device writes its values.
inline gdx::Variant ParseTyped(const std::string& text) {
  using gdx::Variant;
  const size_t colon = text.find(':');
  const std::string type = text.substr(0, colon), body = text.substr(colon + 1);
  if (type == "Byte") return Variant::FromByte(static_cast<uint8_t>(std::stoi(body)));
  if (type == "Integer") return Variant::FromInteger(static_cast<int16_t>(std::stoi(body)));
  if (type == "Long") return Variant::FromLong(std::stoi(body));
  if (type == "Single") return Variant::FromSingle(std::stof(body));
  if (type == "Double") return Variant::FromDouble(std::stod(body));
  if (type == "Boolean") return Variant::FromBoolean(body == "true");
  if (type == "String") return Variant::FromString(gdx::FromUtf8(body));
  return Variant();
}

// The server's data model registered with a host holding the default device's values.
struct HostWithModel {
  HostWithModel() {
    EXPECT_EQ(server::CreateDataModel(host::IDDDataModel::iid, model.put_void()), gdx::S_OK);
    host = std::make_unique<hostrt::Host>(model.get());
    EXPECT_EQ(host->InitAll(), gdx::S_OK);
    const nlohmann::json values = nlohmann::json::parse(DefaultDeviceJson());
    for (const auto& [name, value] : values.items())
      host->SetValue(gdx::FromUtf8(name), ParseTyped(value.get<std::string>()));
  }
  gdx::ComPtr<host::IDDDataModel> model;
  std::unique_ptr<hostrt::Host> host;
};

}  // namespace linktest
