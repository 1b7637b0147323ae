// The value model: what a text or a JSON entry given for a variable means, whether a value fits
// the variable as the server computes it now, and the typed JSON form of values. Every place
// that takes a value (--set, --values, write, the web view's edits, state files) comes here.
//
// Two levels, one rule each:
//  - Host state (FitValue): a plain value is fitted to the variable's type (an entry by its
//    text, a number within the bytes of an integer, text for a text variable) and refused when
//    it does not fit; a TYPE:VALUE is that exact variant whatever the declared type.
//  - An online write (CheckWrite): the value must be one the device can take now (writable,
//    valid, its type, range, an entry offered now, its size), however it was written.
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "hostrt/hostrt.h"

namespace online {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// The typed JSON form.

// {"type": "Long", "value": 5}; {"type": "Empty"}.
Json VariantJson(const gdx::Variant& v);
// VariantJson, with the value of a secret as "****".
Json ShownVariantJson(std::string_view variable, const gdx::Variant& v);
// VariantText (text/value.h), "****" for a secret.
std::string ShownVariantText(std::string_view variable, const gdx::Variant& v);
// The value as a masked output writes it ("****" or {"type": T, "value": "****"}), which a
// values file reads as "keep the value the host has".
bool IsMaskedJson(const Json& j);
// A JSON number or string read like a VALUE, null as Empty.
std::optional<gdx::Variant> ValueFromJson(const Json& j, std::string* why);

// ---------------------------------------------------------------------------------------------
// Values as given.

// A value as given: `value` parsed from the text; `typed` when the TYPE was written out (Byte:3,
// {"type": "Byte", ...}); `text` what the operator wrote (the TEXT of a typed value).
struct GivenValue {
  gdx::Variant value;
  bool typed = false;
  std::string text;
};

// A VALUE text (text::ParseValue); nothing and `why` when TYPE:TEXT is not a value of TYPE. Given
// for `variable`, a refusal of a secret's value repeats nothing of it ("****").
std::optional<GivenValue> GivenFromText(std::string_view text, std::string* why,
                                        std::wstring_view variable = {});
// A values-file or state-file entry: a number, a string read as a VALUE, null as Empty, or the
// typed form {"type": T, "value": V}.
std::optional<GivenValue> GivenFromJson(const Json& j, std::string* why,
                                        std::wstring_view variable = {});

// ---------------------------------------------------------------------------------------------
// Values for a variable (computed now: its type object holds the entries offered now).

// The code of the enumeration entry whose description, in any of its languages, is `text`
// (compared by text::MatchKey); for a bit-enumeration, several entry texts joined by ";" give
// the sum of their masks. Nothing when no entry (or more than one code) fits; `why` then says
// so and lists the entries.
std::optional<int64_t> EntryCode(const hostrt::VariableType& type, std::string_view text,
                                 std::string* why);
// The same over a computed variable's JSON (its "type" with "enum" or "bits" entries).
std::optional<int64_t> EntryCode(const Json& variable, std::string_view text, std::string* why);

// The value the host takes for the variable as its state: a typed value as it is; a plain one
// fitted to the type (see the top of this file). Refuses (nothing, `why` set, secrets masked) a
// plain value the type cannot hold.
std::optional<gdx::Variant> FitValue(std::wstring_view variable, const hostrt::Variable& v,
                                     const GivenValue& given, std::string* why);

// Whether an online write of `value` may go to the device: "" when acceptable, else the reason
// (one line, names the variable and the value, "****" for a secret).
std::string CheckWrite(std::wstring_view variable, const hostrt::Variable& v,
                       const gdx::Variant& value);

// The value in the form the host keeps for the type (as a reply would bring it).
gdx::Variant TypedFor(const hostrt::VariableType* type, const gdx::Variant& value);

}  // namespace online
