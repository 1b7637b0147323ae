// The files ddhost reads, on arbitrary text, through the readers ddhost itself calls: a
// configuration file (online::ParseConfiguration, as download, diff and the web view read one)
// and a --values file (text::ParseJson, then each entry through online::GivenFromJson, as
// --values reads it). A refusal is bad input in one line; a configuration taken writes back
// (online::ToJson) to the same configuration, with no null and no secret.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "online/configuration.h"
#include "online/values.h"
#include "text/json.h"
#include "text/text.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "ddhost_files: %s\n", what);
  std::abort();
}

bool HoldsNull(const online::Json& j) {
  if (j.is_null()) return true;
  if (j.is_structured())
    for (const auto& member : j)
      if (HoldsNull(member)) return true;
  return false;
}

void Configuration(std::string_view text) {
  const online::Configuration c = online::ParseConfiguration(text, "fuzz.json");
  const std::string written = online::ToJson(c);
  // Looked for in the written document's structure: an item's name or text may well hold "null".
  const online::Json doc = online::Json::parse(written);
  Check(!HoldsNull(doc), "a configuration written with a null");
  for (const auto& [name, value] : doc["values"].items())
    Check(!text::IsSecretVariable(std::string_view(name)), "a configuration written with a secret");
  const online::Configuration back = online::ParseConfiguration(written, "written.json");
  Check(back.values.size() == c.values.size() && back.refused == c.refused,
        "a configuration does not read back as written");
  for (size_t i = 0; i < c.values.size(); ++i) {
    Check(back.values[i].first == c.values[i].first, "an item read back under another name");
    double a = 0, b = 0;
    if (c.values[i].second.ToDouble(&a) && back.values[i].second.ToDouble(&b))
      Check(a == b, "a value read back changed");
  }
  Check(back.identity.manufacturerId == c.identity.manufacturerId &&
            back.identity.deviceType == c.identity.deviceType &&
            back.identity.deviceId == c.identity.deviceId,
        "an identity read back changed");
}

void ValuesFile(std::string_view text) {
  const online::Json j = text::ParseJson<online::Json>(text, "values file 'fuzz.json'");
  if (!j.is_object()) return;
  for (const auto& [name, value] : j.items()) {
    std::string why;
    if (const std::optional<online::GivenValue> g = online::GivenFromJson(value, &why)) {
      double d = 0;
      if (g->value.kind() == gdx::VarKind::Single || g->value.kind() == gdx::VarKind::Double)
        Check(g->value.ToDouble(&d) && std::isfinite(d), "a number taken is not finite");
    } else {
      Check(why.find('\n') == std::string::npos, "a refusal reason of more than one line");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if (data[0] % 2 == 0)
      Configuration(text);
    else
      ValuesFile(text);
  } catch (const errors::Error& f) {
    Check(f.kind() == errors::Kind::kBadInput, "input refused as something other than bad input");
    Check(f.message().find('\n') == std::string::npos, "a refusal of more than one line");
  }
  return 0;
}
