// ddhost's input parsing on arbitrary text, through the functions ddhost itself calls: a --set
// VALUE (online::GivenFromText), a --values document's entries (online::GivenFromJson, typed
// form included), --device-set (with the
// simulated device taking the value), --answer and --response. A refusal is one line; what is
// taken is what the syntax allows.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "online/host_values.h"
#include "online/inputs.h"
#include "online/values.h"
#include "sim/flowmeter.h"
#include "station/station.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "ddhost_values: %s\n", what);
  std::abort();
}

// A number taken from text is finite (JSON has no NaN; the VALUE syntax refuses it).
void Finite(const gdx::Variant& v) {
  double d = 0;
  if (v.kind() == gdx::VarKind::Single || v.kind() == gdx::VarKind::Double)
    Check(v.ToDouble(&d) && std::isfinite(d), "a number taken is not finite");
}

void Parse(uint8_t parser, std::string_view text) {
  switch (parser % 5) {
    case 0: {  // a --set VALUE
      std::string why;
      if (const std::optional<online::GivenValue> g = online::GivenFromText(text, &why)) {
        Finite(g->value);
      } else {
        Check(why.find('\n') == std::string::npos || text.find('\n') != std::string::npos,
              "a refusal reason with a line break of its own");
      }
      break;
    }
    case 1: {  // a --values document, entry by entry
      online::Json j;
      try {
        j = online::Json::parse(text);
      } catch (const online::Json::exception&) {
        break;  // ddhost refuses it
      }
      if (!j.is_object()) break;
      for (const auto& [name, value] : j.items()) {
        std::string why;
        if (const std::optional<online::GivenValue> g = online::GivenFromJson(value, &why))
          Finite(g->value);
      }
      break;
    }
    case 2: {
      const auto [name, value] = online::ParseDeviceSet(text);
      sim::Flowmeter meter;
      std::string why;
      if (meter.Set(name, value, &why)) {
        const gdx::Variant* stored = meter.Get(name);
        double d = 0;
        Check(stored != nullptr, "a taken device value is not stored");
        if (stored->kind() == gdx::VarKind::Single)
          Check(stored->ToDouble(&d) && std::isfinite(d), "a device value is not finite");
      }
      break;
    }
    case 3: {
      const online::OperatorAnswer a = online::ParseAnswer(text);
      if (a.kind == online::OperatorAnswer::kNumber)
        Check(std::isfinite(a.number) && std::fabs(a.number) <= std::numeric_limits<float>::max(),
              "an answer beyond the single range");
      break;
    }
    default: {
      station::ParseResponse(text);
      for (char c : text) Check((c >= '0' && c <= '9') || c == '=', "a loose response");
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    Parse(data[0], text);
  } catch (const errors::Error& f) {
    Check(f.kind() == errors::Kind::kBadInput, "input refused as something other than bad input");
    Check(f.message().find('\n') == std::string::npos, "a refusal of more than one line");
  }
  return 0;
}
