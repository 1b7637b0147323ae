// The standard menus: the menus a host knows by their conventional names and the ones
// KernelInformation names for the host's standard functions, with the status display that the
// host builds itself when the description names a menu it does not register.
#pragma once

#include <string>
#include <vector>

#include "online/host_values.h"

namespace online {

class ServerHost;

struct StandardMenu {
  std::string role;    // "online", "hot key", "status display", ...
  std::string name;    // the menu's name
  int32_t id = -1;     // its StdMenuEntry number; -1 for a conventional name
  bool built = false;  // not registered: the host builds it (the status display)
};

// The standard menus of the description (after Init), in the order a host offers them; menus
// that the description does not have are left out, the status display is always there.
std::vector<StandardMenu> StandardMenus(ServerHost& session);

// Registered menus that no other menu lists with the current values, in registration order,
// other than the standard ones.
std::vector<std::string> OtherTopMenus(ServerHost& session);

// The status display's name when `name` is the menu a host builds for it; empty otherwise.
bool IsBuiltMenu(ServerHost& session, const std::string& name);

// The status display as a Menu's JSON ({"label", "items"}): every variable whose bit entries
// carry a status class, read-only with its value shown.
Json StatusDisplayJson(ServerHost& session);

}  // namespace online
