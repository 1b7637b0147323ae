// What the page shows, derived from what the server computes for the device's current state:
// menus with their entries as an operator sees them, each variable with its value and the
// control that edits it, the device header and the methods an operator may start. One engine
// for every item; nothing here is specific to one item but the short tables of the header.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "online/device_session.h"
#include "online/host_values.h"
#include "online/read_plan.h"
#include "online/server_host.h"

namespace web {

using Json = online::Json;

// The languages a page may ask for.
bool KnownLanguage(const std::string& language);

class DeviceView {
 public:
  // Callers hold the host for as long as the view is in use. `device`: the session whose reads
  // stamp the values (nullptr before the device is connected: every value "unread").
  DeviceView(online::ServerHost& session, std::string language,
             const online::DeviceSession* device = nullptr);

  // One variable as the page shows it:
  //   {"name", "label", "help", "unit", "valid", "readOnly", "dynamic", "secret",
  //    "value" (plain JSON; null for Empty and for secrets), "text" (as shown),
  //    "type" ("float", "integer", "unsigned", "enum", "bitenum", "index", "ascii", "packed",
  //            "date"),
  //    "min", "max" (numbers), "length" (texts), "options" [{"value", "text"}] (enum),
  //    "bits" [{"mask", "text", "set"}] (bitenum), "format" (float: its display format, "" if
  //    none; "text" is formatted with it by the core), "readAt" (ms since 1970, or null), "state" ("ok",
  //    "stale", "refused", "unread", "local")}
  Json Variable(const std::wstring& name);

  // A menu: {"name", "label", "entries": [...]}; an entry is a variable (as above, with
  // "kind": "variable", read-only where the entry or the variable is) or a sub-menu ("kind":
  // "menu", with its own entries while `depth` > 0). Invalid variables and entries without an
  // item are left out; a menu that repeats an enclosing one is listed without entries.
  Json Menu(const std::wstring& name, int depth);

  // The sub-menu tree below `root`: {"name", "label", "children": [...]}.
  Json Tree(const std::wstring& root);

  // The device header: identity and status.
  Json Header();
  // The variables the header shows.
  std::vector<std::wstring> HeaderVariables() const;

  // The methods an operator may start: those the description gives a class and that no
  // variable runs as an action. [{"name", "label", "help"}]
  Json Methods();

  // The menu path ("Online > Device > Output") of the first menu below `root`, depth first,
  // that lists each variable.
  std::map<std::wstring, std::string> MenuPaths(const std::wstring& root);

  // What a page of menu `name` opened `depth` levels down shows, as online::ReadShown takes
  // it: the opened menus and the variables listed in them.
  online::ShownItems Shown(const std::wstring& name, int depth);
  // The dynamic variables among the valid ones that page lists.
  std::vector<std::wstring> DynamicShown(const std::wstring& name, int depth);
  // The values a trend may follow: the valid, numeric variables the observe menus (standard
  // menus "observe" and "trend") list, each once, in menu order:
  // [{"name", "label", "unit", "menu"}].
  Json TrendSources();

  // The label of a menu or variable in the page's language ("" when it has none).
  std::string Label(const Json& item) const;

 private:
  Json MenuEntries(const Json& menu, int depth, std::vector<std::wstring>* open);
  std::string Text(const Json& item, const char* key) const;

  online::ServerHost& session_;
  std::string language_;
  const online::DeviceSession* device_;
};

}  // namespace web
