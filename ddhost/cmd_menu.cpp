// ddhost menu: the menu tree as an operator sees it, from one menu down through its sub-menus:
// labels in the chosen language, each variable with its current value (enumeration text and
// unit), invalid variables left out, read-only entries marked, sub-menus indented; the standard
// menus (--list), each entry's name on request (--names) and the tree as JSON (--json). With
// --device the items the tree shows are read from the device first, round by round until the
// tree asks for nothing new (a value read may open a conditional entry).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "online/catalog.h"
#include "ddhost/online.h"
#include "online/present.h"
#include "online/server_host.h"
#include "online/standard_menus.h"

namespace ddhost {

namespace {

// The tree of one menu, as JSON: a menu node {"name", "kind": 2, "label", "items": [...]}
// ("collapsed" beyond the depth, "repeats" for a menu that encloses itself), a variable node
// {"name", "kind": 0, "label", "unit", "value", "shown", "valid", "readOnly"}, texts whole;
// online, "notRead" on a variable whose value the device did not give.
class MenuTree {
 public:
  // depth: how many menu levels are opened (the starting menu is level 1); 0 opens them all.
  // device: the device the values come from, or nullptr offline.
  MenuTree(online::ServerHost& session, std::string_view language, int depth,
           online::DeviceSession* device = nullptr)
      : session_(session), language_(language), depth_(depth), device_(device) {}

  Json Build(const std::string& menu) { return Menu(menu, 1); }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  Json Compute(int32_t kind, const std::string& name) {
    Json item = kind == host::kMenuKind && online::IsBuiltMenu(session_, name)
                    ? online::StatusDisplayJson(session_)
                    : session_.Compute(kind, Wide(name));
    for (const Json& line : item.value("diagnostics", Json::array()))
      notes_.push_back(name + ": " + line.get<std::string>());
    return item;
  }

  Json Menu(const std::string& name, int level) {
    const Json m = Compute(host::kMenuKind, name);
    Json node{{"name", name}, {"kind", host::kMenuKind}, {"label", m.value("label", "")}};
    for (const std::string& o : open_)
      if (o == name) {
        node["repeats"] = true;
        return node;
      }
    if (depth_ > 0 && level > depth_) {
      node["collapsed"] = true;
      return node;
    }
    open_.push_back(name);
    Json items = Json::array();
    for (const Json& entry : m.value("items", Json::array())) {
      const Json& ref = entry["ref"];
      if (!ref.is_object()) continue;  // an entry without an item shows nothing
      const std::string item = ref.value("name", std::string());
      switch (ref.value("kind", -1)) {
        case host::kMenuKind:
          items.push_back(Menu(item, level + 1));
          break;
        case host::kVariableKind:
          items.push_back(Variable(item, entry.value("readOnly", false)));
          break;
        default:
          items.push_back(Json{{"name", item}, {"kind", ref.value("kind", -1)}});
      }
    }
    open_.pop_back();
    node["items"] = std::move(items);
    return node;
  }

  Json Variable(const std::string& name, bool readOnlyEntry) {
    const Json v = Compute(host::kVariableKind, name);
    const gdx::Variant value = session_.host().GetValue(Wide(name));
    const bool secret = online::IsSecret(name);
    Json node{{"name", name}, {"kind", host::kVariableKind}, {"label", v.value("label", "")}};
    if (v.contains("unit")) node["unit"] = v["unit"];
    node["value"] = ShownVariantJson(name, value);
    node["shown"] = secret ? std::string(kMasked) : online::ValueShown(v, value, language_);
    if (device_ && NotRead(*device_, Wide(name))) {
      node["notRead"] = true;
      if (!secret) node["shown"] = kNotRead;
    }
    node["valid"] = v.value("validity", true);
    node["readOnly"] = readOnlyEntry || online::HandlingShown(v) == "read";
    // The status display lists every bit of a status item.
    Json bits = Json::array();
    if (!secret)
      for (const Json& b : v.value("type", Json::object()).value("bits", Json::array()))
        bits.push_back(
            Json{{"mask", b.value("mask", 0)}, {"description", b.value("description", "")}});
    if (!bits.empty()) node["bits"] = std::move(bits);
    return node;
  }

  online::ServerHost& session_;
  std::string language_;
  int depth_;
  online::DeviceSession* device_;
  std::vector<std::string> open_;  // the menus being built, outermost first
  std::vector<std::string> notes_;
};

class TreePrinter {
 public:
  TreePrinter(std::string_view language, bool names, bool bits)
      : language_(language), names_(names), bits_(bits) {}

  void Print(const Json& root) {
    std::printf("%s%s\n", Title(root).c_str(), Name(root).c_str());
    Entries(root, 1);
  }

 private:
  std::string Title(const Json& node) const {
    std::string label = online::TextIn(node, "label", language_);
    return label.empty() ? node.value("name", std::string()) : label;
  }
  std::string Name(const Json& node) const {
    return names_ ? "  {" + node.value("name", std::string()) + "}" : "";
  }
  static void Line(int level, const std::string& text) {
    std::printf("%*s%s\n", level * 2, "", text.c_str());
  }

  void Entries(const Json& menu, int level) {
    for (const Json& node : menu.value("items", Json::array())) {
      const std::string name = Name(node);
      switch (node.value("kind", -1)) {
        case host::kMenuKind: {
          std::string title = "[" + Title(node) + "]";
          if (node.value("repeats", false)) {
            Line(level, title + " (repeats an enclosing menu)" + name);
          } else if (node.value("collapsed", false)) {
            Line(level, title + " ..." + name);
          } else {
            Line(level, title + name);
            Entries(node, level + 1);
          }
          break;
        }
        case host::kVariableKind: {
          if (!node.value("valid", true)) break;  // hidden while invalid
          std::string text = Title(node) + " = " + node.value("shown", std::string());
          if (node.value("readOnly", false)) text += "  (read only)";
          Line(level, text + name);
          if (!bits_) break;
          double number = 0;
          const Json& value = node["value"];
          const auto code = value.contains("value") && value["value"].is_number()
                                ? value["value"].get<int64_t>()
                                : int64_t{0};
          (void)number;
          for (const Json& b : node.value("bits", Json::array()))
            Line(level + 1, std::string((code & b.value("mask", int64_t{0})) ? "[x] " : "[ ] ") +
                                online::TextIn(b, "description", language_));
          break;
        }
        default:
          Line(level, node.value("name", std::string()));
      }
    }
  }

  std::string language_;
  bool names_, bits_;
};

void PrintList(online::ServerHost& session, const std::string& language, bool names) {
  auto label = [&](const online::StandardMenu& m) {
    const Json j = m.built ? online::StatusDisplayJson(session)
                           : session.Compute(host::kMenuKind, Wide(m.name));
    return online::TextIn(j, "label", language);
  };
  std::printf("Standard menus\n");
  for (const online::StandardMenu& m : online::StandardMenus(session)) {
    std::string text = label(m);
    if (m.built) text += " (built by the host from the status bits)";
    std::printf("  %-18s %-24s %s\n", m.role.c_str(), m.name.c_str(), text.c_str());
  }
  std::printf("Other menus that no menu lists\n");
  for (const std::string& m : online::OtherTopMenus(session))
    std::printf(
        "  %-43s %s\n", m.c_str(),
        online::TextIn(session.Compute(host::kMenuKind, Wide(m)), "label", language).c_str());
  (void)names;
}

// The items a tree shows: its opened menus (their conditions and labels) and its variables.
void ShownItems(online::ServerHost& session, const Json& node,
                std::vector<std::pair<int32_t, std::wstring>>* items) {
  const std::string name = node.value("name", std::string());
  switch (node.value("kind", -1)) {
    case host::kMenuKind:
      if (node.value("repeats", false) || node.value("collapsed", false)) return;
      if (!online::IsBuiltMenu(session, name)) items->emplace_back(host::kMenuKind, Wide(name));
      for (const Json& item : node.value("items", Json::array())) ShownItems(session, item, items);
      break;
    case host::kVariableKind:
      items->emplace_back(host::kVariableKind, Wide(name));
      break;
  }
}

Json ListJson(online::ServerHost& session) {
  Json standard = Json::array();
  for (const online::StandardMenu& m : online::StandardMenus(session)) {
    const Json j = m.built ? online::StatusDisplayJson(session)
                           : session.Compute(host::kMenuKind, Wide(m.name));
    Json e{{"role", m.role}, {"name", m.name}, {"label", j.value("label", "")}};
    if (m.id >= 0) e["stdMenuEntry"] = m.id;
    if (m.built) e["built"] = true;
    standard.push_back(std::move(e));
  }
  Json others = Json::array();
  for (const std::string& m : online::OtherTopMenus(session))
    others.push_back(
        Json{{"name", m}, {"label", session.Compute(host::kMenuKind, Wide(m)).value("label", "")}});
  return Json{{"standard", std::move(standard)}, {"others", std::move(others)}};
}

}  // namespace

int RunMenu(const ServerOptions& options, const ValueOptions& valueOptions, const MenuOptions& menu,
            const DeviceOptions* device) {
  ValueList values = online::ResolveValues(options, valueOptions, menu.language);
  online::ServerHost session(options, values);
  session.Init();
  Json doc;
  if (menu.list) {  // names and labels only: nothing to read from a device
    if (menu.json) {
      doc = ListJson(session);
      doc = Json{{"format", "ddhost-menus/1"},
                 {"standard", doc["standard"]},
                 {"others", doc["others"]},
                 {"values", online::HostValuesJson(session.host(), values)}};
    } else {
      PrintList(session, menu.language, menu.names);
    }
    session.Close();
    if (menu.json) std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }

  const std::string name =
      online::Catalog(session, menu.language).Find(menu.name, {host::kMenuKind}, "menu").name;
  std::unique_ptr<DeviceLink> link;
  if (device) {
    OnlineOptions online;
    online.device = *device;
    online.language = menu.language;
    link = std::make_unique<DeviceLink>(options, session.host(), online);
  }
  // Online: build, read what the tree shows, build again, until nothing new is read.
  std::unique_ptr<MenuTree> tree;
  Json root;
  for (int round = 0;; ++round) {
    tree = std::make_unique<MenuTree>(session, menu.language, menu.depth,
                                      link ? &link->device() : nullptr);
    root = tree->Build(name);
    if (!link || round == 8) break;
    std::vector<std::pair<int32_t, std::wstring>> items;
    ShownItems(session, root, &items);
    if (!ReadShown(*link, items, false)) break;
  }
  const bool built = online::IsBuiltMenu(session, name);
  if (menu.json) {
    doc["format"] = "ddhost-menu/1";
    doc["menu"] = name;
    doc["tree"] = root;
    doc["diagnostics"] = tree->notes();
    doc["values"] = online::HostValuesJson(session.host(), values);
    if (device) doc["online"] = Json{{"device", device->uri}};
  }
  link.reset();
  session.Close();

  if (menu.json) {
    std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }
  TreePrinter(menu.language, menu.names, built).Print(root);
  if (!tree->notes().empty()) {
    std::printf("\nDiagnostics\n");
    for (const std::string& n : tree->notes()) std::printf("  %s\n", n.c_str());
  }
  return 0;
}

}  // namespace ddhost
