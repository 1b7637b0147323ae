// Items and values as an operator names them: an item by its name or its label (in one
// language, whole or in part, "did you mean" for a near miss), a value by an enumeration text,
// and the access and private codes never shown in the clear.
//
//   Catalog catalog(session, "en");                          // session has run Init
//   const CatalogItem& v = catalog.Find("unit volume flow", {host::kVariableKind}, "variable");
//   Json attrs = session.Compute(host::kVariableKind, Wide(v.name));
//   std::string why;
//   std::optional<gdx::Variant> value = FitValue(v.name, attrs, GivenValue{...}, &why);
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ddhost/values.h"

namespace ddhost {

class Session;

// ---------------------------------------------------------------------------------------------
// Secrets: the access code and the private code.

inline constexpr std::string_view kMasked = "****";

bool IsSecret(std::string_view variable);
// VariantJson, with the value of a secret as "****".
Json ShownVariantJson(std::string_view variable, const gdx::Variant& v);
// VariantText, "****" for a secret.
std::string ShownVariantText(std::string_view variable, const gdx::Variant& v);
// The value as a masked output writes it ("****" or {"type": T, "value": "****"}), which a
// values file reads as "keep the value the host has".
bool IsMaskedJson(const Json& j);

// ---------------------------------------------------------------------------------------------
// Items by name or label.

struct CatalogItem {
  std::string name;
  int32_t kind = -1;
  std::string label;  // in the catalogue's language; "" when the item has none
  std::string path;   // labels of the menus that lead to it ("Online > BLOCK SELECTION"), or ""
};

class Catalog {
 public:
  // Items registered in `session` (after Init); labels are computed on first need.
  Catalog(Session& session, std::string language);

  // The item `query` names among `kinds`: its exact name; else, ignoring case, its name, its
  // whole label, a path "GROUP > LABEL" (or "GROUP/LABEL") of menu labels ending in it, or an
  // unambiguous part of its name or label. Refuse()s (status 2) naming `what` and the query,
  // with the candidates and their menu paths when several fit, or "did you mean" suggestions.
  const CatalogItem& Find(std::string_view query, const std::vector<int32_t>& kinds,
                          std::string_view what);

  // Every registered item with its label and menu path, in registration order.
  const std::vector<CatalogItem>& items();
  // "NAME" or "NAME (LABEL)" or with the path: "NAME (PATH > LABEL)".
  static std::string Describe(const CatalogItem& item);

 private:
  void Build();

  Session& session_;
  std::string language_;
  std::vector<CatalogItem> items_;
  std::deque<CatalogItem> exact_;  // found by their exact names before the labels were needed
  bool built_ = false;
};

// ---------------------------------------------------------------------------------------------
// Values of a variable as an operator gives them.

// The code of the enumeration entry whose description, in any of its languages, is `text`
// (ignoring case and surrounding blanks); for a bit-enumeration, several entry texts joined by
// ";" give the sum of their masks. Nothing when no entry (or more than one code) fits; `why`
// then says so and lists the entries.
std::optional<int64_t> EntryCode(const Json& variable, std::string_view text, std::string* why);

// A value as given: `value` parsed from a VALUE or a values-file entry; `typed` when the TYPE
// was written out (Byte:3, {"type": "Byte", ...}); `text` what the operator wrote.
struct GivenValue {
  gdx::Variant value;
  bool typed = false;
  std::string text;
};

// The value the host takes for `variable` (its computed attributes `attrs`, JSON as
// Session::Compute gives it): the given value when the variable's type can hold it, a text
// read as an enumeration entry of an (bit-)enumerated variable, a bare number as text for a
// text variable. Refuses (nothing, `why` set) a value the type cannot hold: text for a number,
// a fraction or a number out of the bytes of an integer type.
std::optional<gdx::Variant> FitValue(std::string_view variable, const Json& attrs,
                                     const GivenValue& given, std::string* why);

}  // namespace ddhost
