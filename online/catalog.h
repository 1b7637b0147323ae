// Items as an operator names them: by name or by label (in one language, whole or in part, a
// menu path ending in the label, "did you mean" for a near miss).
//
//   Catalog catalog(session, "en");                          // session has run Init
//   const CatalogItem& v = catalog.Find("unit volume flow", {host::kVariableKind}, "variable");
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/host_values.h"
#include "text/text.h"

namespace online {

class ServerHost;

using text::kMasked;
// A secret variable (text::IsSecretVariable), by its name.
inline bool IsSecret(std::string_view variable) {
  return text::IsSecretVariable(variable);
}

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
  Catalog(ServerHost& session, std::string language);

  // The item `query` names among `kinds`: its exact name; else, ignoring case, its name, its
  // whole label, a path "GROUP > LABEL" (or "GROUP/LABEL") of menu labels ending in it, or an
  // unambiguous part of its name or label. Throws kBadInput naming `what` and the query,
  // with the candidates and their menu paths when several fit, or "did you mean" suggestions.
  const CatalogItem& Find(std::string_view query, const std::vector<int32_t>& kinds,
                          std::string_view what);

  // Every registered item with its label and menu path, in registration order.
  const std::vector<CatalogItem>& items();
  // "NAME" or "NAME (LABEL)" or with the path: "NAME (PATH > LABEL)".
  static std::string Describe(const CatalogItem& item);

 private:
  void Build();

  ServerHost& session_;
  std::string language_;
  std::vector<CatalogItem> items_;
  std::deque<CatalogItem> exact_;  // found by their exact names before the labels were needed
  bool built_ = false;
};

}  // namespace online
