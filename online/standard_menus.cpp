/*
 * Resolves the standard menus of a description from a fixed role table and the kernel's
 * StdMenuEntry names, and checks which of them are registered. It also derives the top menus that
 * are neither standard nor listed by another menu. A status display that StdMenuEntry names but
 * nobody registers is synthesized here as menu JSON from the variables whose bit entries carry a
 * status class.
 */
#include "online/standard_menus.h"

#include <set>

#include "online/server_host.h"

namespace online {

namespace {

// A standard menu: known by its conventional name, or named by KernelInformation.StdMenuEntry.
struct Role {
  const char* role;
  const char* name;  // nullptr: StdMenuEntry(id) names it
  int32_t id;
};

// StandardMenus returns menus in this order. Roles with a name use it directly; the rest look up
// their id in StdMenuEntry.
constexpr Role kRoles[] = {
    {"online", "root_menu", -1},
    {"offline", "offline_root_menu", -1},
    {"hot key", "hot_key", -1},
    {"header", "menu_Header", -1},
    {"diagnosis", "menu_Diagnosis", -1},
    {"reset", "menu_Reset", -1},
    {"upload variables", "upload_variables", -1},
    {"upload", nullptr, 1},
    {"print offline", nullptr, 2},
    {"print online", nullptr, 3},
    {"observe", nullptr, 4},
    {"trend", nullptr, 5},
    {"status display", nullptr, 6},
    {"standard function 7", nullptr, 7},
    {"standard function 8", nullptr, 8},
    {"standard function 9", nullptr, 9},
    {"standard function 10", nullptr, 10},
    {"simulation", nullptr, 11},
    {"connection", nullptr, 12},
};
constexpr int32_t kStatusDisplayId = 6;
constexpr const char* kStatusDisplayLabel = "Status display";

// Builds the whole KernelInformation JSON on each call; an id absent from StdMenuEntry gives an
// empty name.
std::string StdMenuEntry(ServerHost& session, int32_t id) {
  const Json ki = KernelInformationJson(session.module());
  return ki["StdMenuEntry"].value(std::to_string(id), std::string());
}

bool Registered(ServerHost& session, const std::string& menu) {
  return static_cast<bool>(session.host().Registered(Wide(menu), host::kMenuKind));
}

}  // namespace

std::vector<StandardMenu> StandardMenus(ServerHost& session) {
  // KernelInformation is fetched once here for all roles, not once per role.
  const Json entries = KernelInformationJson(session.module())["StdMenuEntry"];
  std::vector<StandardMenu> out;
  for (const Role& r : kRoles) {
    const std::string name = r.name ? r.name : entries.value(std::to_string(r.id), std::string());
    // A role whose StdMenuEntry id has no name is skipped.
    if (name.empty()) continue;
    const bool registered = Registered(session, name);
    // When unregistered, only the status display is kept, marked built; any other unregistered
    // menu is dropped.
    if (registered)
      out.push_back(StandardMenu{r.role, name, r.id, false});
    else if (r.id == kStatusDisplayId)
      out.push_back(StandardMenu{r.role, name, r.id, true});
  }
  return out;
}

std::vector<std::string> OtherTopMenus(ServerHost& session) {
  std::set<std::string> listed, standard;
  for (const StandardMenu& m : StandardMenus(session)) standard.insert(m.name);
  std::vector<std::string> menus;
  for (const auto& view : session.host().registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item || item->kind() != host::kMenuKind) continue;
    menus.push_back(Utf8(item->name()));
    // Every menu is computed, so which menus count as listed depends on the current host values.
    // Only entries whose ref is a menu count.
    const Json j = session.Compute(host::kMenuKind, item->name());
    for (const Json& entry : j.value("items", Json::array()))
      if (entry["ref"].is_object() && entry["ref"].value("kind", -1) == host::kMenuKind)
        listed.insert(entry["ref"].value("name", std::string()));
  }
  std::vector<std::string> out;
  for (const std::string& m : menus)
    if (!listed.count(m) && !standard.count(m)) out.push_back(m);
  return out;
}

bool IsBuiltMenu(ServerHost& session, const std::string& name) {
  const std::string entry = StdMenuEntry(session, kStatusDisplayId);
  // True only when the name is the status display's StdMenuEntry and no menu of that name is
  // registered; an empty entry never matches.
  return !entry.empty() && entry == name && !Registered(session, name);
}

Json StatusDisplayJson(ServerHost& session) {
  Json items = Json::array();
  for (const auto& view : session.host().registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item || item->kind() != host::kVariableKind) continue;
    const Json v = session.Compute(host::kVariableKind, item->name());
    // A variable qualifies when any of its bit entries has an object statusClass; a variable
    // without bits never does.
    bool status = false;
    for (const Json& bit : v.value("type", Json::object()).value("bits", Json::array()))
      status = status || (bit.contains("statusClass") && bit["statusClass"].is_object());
    if (status)
      items.push_back(Json{{"ref", {{"name", Utf8(item->name())}, {"kind", host::kVariableKind}}},
                           {"readOnly", true},
                           {"displayValue", true}});
  }
  return Json{{"label", kStatusDisplayLabel}, {"items", std::move(items)}};
}

}  // namespace online
