// Private helpers of the host object classes: refusing a call with error info, flag indices.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace hostrt::detail {

// Sets error info (source "refhost") and answers hr.
inline gdx::HRESULT Fail(gdx::HRESULT hr, std::wstring_view description) {
  gdx::SetErrorInfo(hr, L"refhost", description);
  return hr;
}
inline gdx::HRESULT Refuse(gdx::HRESULT hr, const char* what) {
  return Fail(hr, gdx::FromUtf8(what));
}

constexpr int32_t kMaxFlag = 63;
inline bool ValidFlag(int32_t index) {
  return index >= 0 && index <= kMaxFlag;
}

// The indices of the flags set true, ascending.
inline std::vector<int32_t> TrueOf(const std::map<int32_t, bool>& flags) {
  std::vector<int32_t> out;
  for (const auto& [index, value] : flags)
    if (value) out.push_back(index);
  return out;
}

}  // namespace hostrt::detail
