// ddhost methods: the description's methods with their labels and help, and what starts them
// (the operator, or a variable's action list).
#include <cstdio>
#include <map>
#include <vector>

#include "ddhost/ddhost.h"
#include "online/present.h"
#include "online/server_host.h"

namespace ddhost {

// Resolves the values, opens a ServerHost session and, in a single pass over the registered items,
// keeps each method's computed attributes and notes which variables name a method in their action
// lists. It closes the session, then prints each method with its label, help and starters, and
// always returns 0.
int RunMethods(const ServerOptions& options, const ValueOptions& valueOptions,
               const std::string& language) {
  ValueList values = online::ResolveValues(options, valueOptions, language);
  online::ServerHost session(options, values);
  session.Init();
  // The action lists that name each method.
  static constexpr const char* kActions[] = {"preEdit",  "postEdit", "preRead",
                                             "postRead", "preWrite", "postWrite"};
  // kWords is parallel to kActions: index a gives the phrase for action list a, so the two arrays
  // must keep the same order and length.
  static constexpr const char* kWords[] = {"before editing", "after editing",  "before reading",
                                           "after reading",  "before writing", "after writing"};
  // The key is the method name, a tab, then the phrase, e.g. "M\tafter writing". The value lists
  // the naming variables in registration order, and a variable that lists a method twice appears
  // twice.
  std::map<std::string, std::vector<std::string>> startedBy;
  std::vector<std::pair<std::string, Json>> methods;
  for (const auto& view : session.host().registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item) continue;
    if (item->kind() == host::kMethodKind) {
      methods.emplace_back(Utf8(item->name()), session.Compute(host::kMethodKind, item->name()));
      continue;
    }
    if (item->kind() != host::kVariableKind) continue;
    const Json v = session.Compute(host::kVariableKind, item->name());
    // A variable without "actions", or without one of the lists, yields an empty object or array,
    // so it adds nothing.
    const Json actions = v.value("actions", Json::object());
    for (size_t a = 0; a < std::size(kActions); ++a)
      for (const Json& m : actions.value(kActions[a], Json::array()))
        startedBy[m.get<std::string>() + "\t" + kWords[a]].push_back(Utf8(item->name()));
  }
  // Printing uses only the collected Json, so the session can be closed first.
  session.Close();

  for (const auto& [name, m] : methods) {
    const std::string label = online::TextIn(m, "label", language);
    // The label is shown, quoted, only when it is non-empty and differs from the name.
    std::printf("%s%s\n", name.c_str(),
                label.empty() || label == name ? "" : ("  \"" + label + "\"").c_str());
    const std::string help = online::TextIn(m, "help", language);
    if (!help.empty()) std::printf("    %s\n", help.c_str());
    bool action = false;
    // Lines follow kWords order (preEdit to postWrite), whatever order the variables came in.
    for (const char* word : kWords) {
      auto it = startedBy.find(name + "\t" + word);
      if (it == startedBy.end()) continue;
      action = true;
      const auto& vars = it->second;
      std::string list;
      // At most three names are shown: five variables give "a, b, c and 2 more".
      for (size_t i = 0; i < vars.size() && i < 3; ++i) list += (i ? ", " : "") + vars[i];
      if (vars.size() > 3) list += " and " + std::to_string(vars.size() - 3) + " more";
      std::printf("    runs %s %s\n", word, list.c_str());
    }
    // No action list names this method.
    if (!action) std::printf("    started by the operator: ddhost run %s\n", name.c_str());
  }
  return 0;
}

}  // namespace ddhost
