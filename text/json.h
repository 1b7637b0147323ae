// JSON that comes from outside (files, request bodies, state files): parsed with bounded size
// and nesting, and read member by member with errors in our own words that name the source and
// the member, never the JSON library's exception text.
//
//   const Json doc = text::ParseJson<Json>(body, "the request body");
//   int64_t id = text::IntegerIn(doc, "device.deviceId", "config.json", 0, 0xFFFFFFFFFF);
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace text {

// Objects and arrays may nest this deep; more is refused before the library parses it.
inline constexpr int kMaxJsonDepth = 64;

// Empty when `text` nests no deeper than `maxDepth`; else the refusal, in one line.
std::string JsonTooDeep(std::string_view text, int maxDepth = kMaxJsonDepth);

[[noreturn]] void ThrowJson(std::string_view source, const std::string& what);

template <typename J = nlohmann::ordered_json>
J ParseJson(std::string_view text, std::string_view source) {
  if (std::string why = JsonTooDeep(text); !why.empty()) ThrowJson(source, why);
  try {
    return J::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    ThrowJson(source, "not valid JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::exception&) {
    ThrowJson(source, "not valid JSON");
  }
}

// The member at a dotted path ("device.tag"), or nullptr where a step is missing. A step into
// something that is not an object is refused.
template <typename J>
const J* Member(const J& doc, std::string_view path, std::string_view source) {
  const J* at = &doc;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t dot = path.find('.', from);
    const std::string key(path.substr(from, dot == std::string_view::npos ? path.npos : dot - from));
    if (!at->is_object())
      ThrowJson(source, std::string(path.substr(0, from ? from - 1 : 0)) + " is not an object");
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return at;
}

// A whole number within [min, max] at `path`; a fraction, a string or a number out of range is
// refused naming the member.
template <typename J>
int64_t IntegerIn(const J& doc, std::string_view path, std::string_view source, int64_t min,
                  int64_t max) {
  const J* m = Member(doc, path, source);
  if (!m) ThrowJson(source, std::string(path) + " is missing");
  bool fits = false;
  int64_t v = 0;
  if (m->is_number_unsigned()) {
    const uint64_t u = m->template get<uint64_t>();
    fits = u <= static_cast<uint64_t>(INT64_MAX);
    v = static_cast<int64_t>(u);
  } else if (m->is_number_integer()) {
    v = m->template get<int64_t>();
    fits = true;
  }
  if (!fits || v < min || v > max)
    ThrowJson(source, std::string(path) + " is not a whole number from " + std::to_string(min) +
                          " to " + std::to_string(max));
  return v;
}

// A string at `path` (`fallback` when missing and `optional`).
template <typename J>
std::string String(const J& doc, std::string_view path, std::string_view source,
                   bool optional = false, std::string fallback = {}) {
  const J* m = Member(doc, path, source);
  if (!m) {
    if (optional) return fallback;
    ThrowJson(source, std::string(path) + " is missing");
  }
  if (!m->is_string()) ThrowJson(source, std::string(path) + " is not a string");
  return m->template get<std::string>();
}

}  // namespace text
