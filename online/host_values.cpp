/*
 * Builds the embedded default device once from the JSON compiled into the program, and reads a
 * --values file within its size limit.
 */
#include "online/host_values.h"

#include "files/files.h"

namespace online {

// Generated at build time from online/default_device.json.
extern const unsigned char kDefaultDeviceJson[];
extern const size_t kDefaultDeviceJsonSize;

const ValueList& DefaultDevice() {
  // Built on the first call only, through a function-local static; if the lambda throws, the
  // static stays unbuilt and the next call tries again.
  static const ValueList device = [] {
    ValueList list;
    std::string_view text(reinterpret_cast<const char*>(kDefaultDeviceJson),
                          kDefaultDeviceJsonSize);
    // Parsed without exceptions, so a malformed text yields a discarded value; that is not an
    // object and is refused just below.
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object())
      errors::Throw(errors::Kind::kFailed, "the embedded default device is not a JSON object");
    for (auto& [name, value] : j.items()) {
      std::string why;
      std::optional<gdx::Variant> v = ValueFromJson(value, &why);
      if (!v)
        errors::Throw(errors::Kind::kFailed, "the embedded default device: " + name + ": " + why);
      list.emplace_back(name, std::move(*v));
    }
    return list;
  }();
  return device;
}

std::string ReadValuesFile(const std::string& file) {
  return files::ReadBounded(file, "values file", kMaxValuesFileBytes);
}

}  // namespace online
