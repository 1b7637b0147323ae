// The embedded default device gives every device parameter a value its definition accepts:
// an enumeration code the item offers, a number within the item's range, a text that fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "model/variables/variables.h"

namespace {

// Each wide character is cut to a char; the variable names compared here are ASCII.
std::string Narrow(std::wstring_view w) {
  return std::string(w.begin(), w.end());
}

// Reads the same default device file as the device tests; each value is a "Type:text" string.
TEST(DeviceDefaults, EveryDeviceParameterHasAFittingValue) {
  std::ifstream in(GDX_SOURCE_DIR "/online/default_device.json");
  ASSERT_TRUE(in) << "default device not found";
  const nlohmann::json values = nlohmann::json::parse(in);
  int checked = 0;
  for (auto group :
       {dd::DeviceParameterVariables(), dd::OutputVariables(), dd::SystemParameterVariables()})
    for (const dd::VarDef& d : group) {
      const std::string name = Narrow(d.name);
      SCOPED_TRACE(name);
      ASSERT_TRUE(values.contains(name));
      // get<std::string> throws if a value is not a string, so the default file must use the
      // typed-string form for these parameters.
      const std::string value = values[name].get<std::string>();
      const size_t colon = value.find(':');
      ASSERT_NE(colon, std::string::npos) << value;
      const std::string type = value.substr(0, colon);
      const std::string text = value.substr(colon + 1);
      ++checked;
      switch (d.type) {
        case dd::TypeCode::Enumerated: {
          EXPECT_TRUE(type == "Byte" || type == "Integer" || type == "Long") << value;
          // stoi throws on text that is not a number, which ends the test with an exception rather
          // than a failed expectation.
          const int32_t code = std::stoi(text);
          EXPECT_TRUE(std::any_of(d.entries.begin(), d.entries.end(), [&](const dd::EnumEntry& e) {
            return e.code == code;
          })) << value;
          break;
        }
        case dd::TypeCode::Float: {
          EXPECT_TRUE(type == "Single" || type == "Double") << value;
          const double x = std::stod(text);
          // Only limits that are present are checked; Limit::None leaves that side open.
          if (d.min.kind != dd::Limit::None) {
            EXPECT_GE(x, d.min.value) << value;
          }
          if (d.max.kind != dd::Limit::None) {
            EXPECT_LE(x, d.max.value) << value;
          }
          break;
        }
        case dd::TypeCode::Ascii:
          EXPECT_EQ(type, "String") << value;
          // The text must fit the item's size in characters.
          EXPECT_LE(text.size(), static_cast<size_t>(d.size)) << value;
          break;
        default:
          break;
      }
    }
  // 176 parameters in the three groups; the count catches a group that shrinks or grows.
  EXPECT_EQ(checked, 176);
}

}  // namespace
