/*
 * Classifies a device's response code and finds its description through the command's
 * response-code list, which Find scans linearly for the first entry with that code. A null
 * command, a missing list or an unlisted code falls back to the protocol's class, and the
 * description is then empty.
 */
#include "online/response_codes.h"

namespace online {

namespace {

constexpr int32_t kSuccessType = 0;  // ResponseCode.Type of success
constexpr int32_t kWarningType = 2;  // ResponseCode.Type of a warning

const hostrt::ResponseCode* Find(const hostrt::Command* command, int code) {
  if (!command) return nullptr;
  const auto* codes = hostrt::Concrete<hostrt::ResponseCodeList>(command->responseCodes);
  if (!codes) return nullptr;
  for (const auto& rc : codes->items)
    if (const auto* r = hostrt::Concrete<hostrt::ResponseCode>(rc); r && r->code == code)
      return r;
  return nullptr;
}

}  // namespace

ResponseClass ClassOf(const hostrt::Command* command, int code) {
  // Code 0 is success before any lookup, so a list entry for 0 never changes its class.
  if (code == 0) return ResponseClass::kSuccess;
  const hostrt::ResponseCode* r = Find(command, code);
  // The cast keeps only the low byte, so 264 is classed as 8.
  if (!r) return hart::ClassOfCode(static_cast<uint8_t>(code));
  if (r->type == kWarningType) return ResponseClass::kWarning;
  if (r->type == kSuccessType) return ResponseClass::kSuccess;
  return ResponseClass::kError;
}

std::wstring DescriptionOf(const hostrt::Command* command, int code) {
  const hostrt::ResponseCode* r = Find(command, code);
  return r && r->description ? *r->description : std::wstring();
}

}  // namespace online
