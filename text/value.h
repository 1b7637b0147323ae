// The plain value syntax: "TYPE:TEXT" (TYPE one of Empty Byte Integer Long Single Double String
// Boolean) or a bare text, read into a Variant with no knowledge of any item; and a Variant
// written back as an operator reads it.
#pragma once

#include <gdx/platform.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace text {

// "TYPE:TEXT" where TYPE is a word of letters: TYPE and TEXT. Nothing for a bare value.
std::optional<std::pair<std::string_view, std::string_view>> SplitTyped(std::string_view text);

// A VALUE. Typed: exactly that variant, refused only when TEXT is not a value of TYPE (Byte
// 0..255, Integer and Long their ranges, Single and Double finite numbers, Boolean true, false,
// 1 or 0, Empty an empty TEXT, String anything). Bare: "empty" is Empty, an integer literal
// within the Long range a Long, any other finite number a Double, anything else a String. On
// refusal answers nothing and sets `why` (naming the offending part).
std::optional<gdx::Variant> ParseValue(std::string_view text, std::string* why);

// The value as an operator reads it ("42.5", "FT-101", "true"); "" for Empty.
std::string VariantText(const gdx::Variant& v);
// The double whose shortest decimal form is the float's (0.1f shows as 0.1, not 0.100000001).
double SingleAsDouble(float f);

}  // namespace text
