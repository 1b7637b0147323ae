/*
 * Turns what the server host computes for items into the JSON the page renders. Variable is the
 * core: it merges the computed description (label, help, unit, type, handling, class flags) with
 * the host's current value and, when a device session is given, that session's read time and
 * state. Menu, Tree, Shown and MenuEntries walk menu items recursively, carrying the menus open on
 * the current path, so a menu nested inside itself is not descended again. Header, Methods and
 * TrendSources build on Variable and these walks, with texts picked for the view's language.
 */
#include "web/src/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <chrono>

#include "online/diff.h"
#include "online/present.h"
#include "online/read_plan.h"
#include "online/standard_menus.h"
#include "text/language.h"
#include "text/text.h"

namespace web {

namespace {

using text::Utf8;
using text::Wide;

// Value types by TypeCode.
struct TypeName {
  int code;
  const char* name;
};
// Codes without an entry here, such as 1, show as "unknown" and get no min, max, options or
// length.
constexpr TypeName kTypes[] = {{0, "float"}, {2, "integer"}, {3, "unsigned"},
                               {4, "enum"},  {5, "bitenum"}, {6, "index"},
                               {7, "ascii"}, {8, "packed"},  {11, "date"}};

const char* TypeNameOf(int code) {
  for (const TypeName& t : kTypes)
    if (t.code == code) return t.name;
  return "unknown";
}

// The header: the HART identity, then the status items.
constexpr const wchar_t* kIdentity[] = {L"tag",
                                        L"manufacturer_id",
                                        L"device_type",
                                        L"universal_revision",
                                        L"transmitter_revision",
                                        L"software_revision",
                                        L"hardware_revision",
                                        L"device_id"};
constexpr const wchar_t* kDeviceStatus = L"device_status";
constexpr const wchar_t* kStatusHeader = L"header_status";
constexpr const wchar_t* kCommStatus = L"comm_status";
constexpr const wchar_t* kLastCommunication = L"__GDX__LASTCOMMUNICATIONSTATUS";
// Compared with each device-status bit's mask for equality, so only a bit entry whose mask is
// exactly 0x40 becomes configChanged.
constexpr int64_t kConfigChangedBit = 0x40;

// Whether a variable as computed changes by itself.
bool Dynamic(const Json& variable) {
  // Each class flag is read as an int; a description without classFlags is not dynamic.
  for (const Json& f : variable.value("classFlags", Json::array()))
    if (f.get<int>() == online::kDynamicClassFlag) return true;
  return false;
}

Json Plain(const gdx::Variant& v) {
  // Empty values become JSON null. Any other kind takes the value field of VariantJson, or null
  // when that field is absent.
  if (v.kind() == gdx::VarKind::Empty) return nullptr;
  return online::VariantJson(v).value("value", Json());
}

// A Variant JSON ({"type", "value"}) as a number, or null.
Json NumberOf(const Json& variant) {
  if (!variant.is_object()) return nullptr;
  const Json& v = variant.value("value", Json());
  // Bounds given as text or any other non-number become null, so the integer defaults in Variable
  // can fill them in.
  return v.is_number() ? v : Json();
}

}  // namespace

bool KnownLanguage(const std::string& language) {
  // Exact, case-sensitive match: "EN" or "en-US" is not known.
  return language == "en" || language == "de" || language == "fr" || language == "kt";
}

DeviceView::DeviceView(online::ServerHost& session, std::string language,
                       const online::DeviceSession* device)
    : session_(session), language_(std::move(language)), device_(device) {}

std::string DeviceView::Text(const Json& item, const char* key) const {
  auto it = item.find(key);
  // A missing or non-string field gives "", which Variable, Menu and the other callers treat as no
  // label and replace with the item's name.
  if (it == item.end() || !it->is_string()) return "";
  const std::wstring wide = Wide(it->get<std::string>());
  // PickLanguage works on wide strings, so the text and language_ are widened and the result is
  // converted back to UTF-8.
  return Utf8(text::PickLanguage(wide, Wide(language_)));
}

std::string DeviceView::Label(const Json& item) const {
  return Text(item, "label");
}

Json DeviceView::Variable(const std::wstring& name) {
  const Json v = session_.Compute(host::kVariableKind, name);
  const Json type = v.value("type", Json::object());
  const gdx::Variant value = session_.host().GetValue(name);
  const bool secret = text::IsSecretVariable(name);

  Json out;
  out["name"] = Utf8(name);
  std::string label = Label(v);
  out["label"] = label.empty() ? Utf8(name) : label;
  out["help"] = Text(v, "help");
  out["unit"] = Text(v, "unit");
  // validity defaults to true when the description omits it.
  out["valid"] = v.value("validity", true);
  const Json handling = v.value("handling", Json::object());
  // A variable is read-only only when handling has a write key that is false; no handling, or no
  // write key, leaves it writable.
  out["readOnly"] = handling.contains("write") && !handling.value("write", false);
  out["dynamic"] = Dynamic(v);
  out["secret"] = secret;

  const int code = type.value("code", -1);
  const std::string kind = TypeNameOf(code);
  out["type"] = kind;
  const int size = type.value("size", 0);

  double number = 0;
  // numeric is false when the value does not convert; the enum match and bit mask below then see
  // no value.
  const bool numeric = value.ToDouble(&number);
  std::string text = ::text::VariantText(value);
  if (kind == "float" || kind == "integer" || kind == "unsigned") {
    // Bounds are taken from the first entry ("0") of the type's min and max objects.
    Json min = NumberOf(type.value("min", Json::object()).value("0", Json()));
    Json max = NumberOf(type.value("max", Json::object()).value("0", Json()));
    // Integers of 1 to 4 bytes without a stated bound get the range of their width. For size 2,
    // span is 65536, giving 0..65535 for unsigned and -32768..32767 for signed. Floats and other
    // sizes keep null.
    if (kind != "float" && size > 0 && size <= 4) {
      const double span = std::ldexp(1.0, 8 * size);
      if (min.is_null()) min = kind == "unsigned" ? 0.0 : -span / 2;
      if (max.is_null()) max = kind == "unsigned" ? span - 1 : span / 2 - 1;
    }
    out["min"] = min;
    out["max"] = max;
    if (kind == "float") {
      // For floats, the text comes from the core formatting the value with the description's
      // display format, replacing the generic variant text.
      text = online::NumberShown(v, value);
      out["format"] = online::NumberFormat(v);
    }
  } else if (kind == "enum") {
    Json options = Json::array();
    for (const Json& e : type.value("enum", Json::array())) {
      const int64_t c = e.value("code", int64_t{0});
      const std::string t = Text(e, "description");
      options.push_back({{"value", c}, {"text", t}});
      // When the current value equals an option's code, the text becomes that option's
      // description; with no match the generic variant text stays.
      if (numeric && static_cast<double>(c) == number) text = t;
    }
    out["options"] = std::move(options);
  } else if (kind == "bitenum") {
    Json bits = Json::array();
    std::string set;
    // A non-numeric value counts as mask 0, so every bit is unset and the text is empty.
    const auto mask = numeric ? static_cast<int64_t>(number) : 0;
    for (const Json& e : type.value("bits", Json::array())) {
      const int64_t m = e.value("mask", int64_t{0});
      const std::string t = Text(e, "description");
      bits.push_back({{"mask", m}, {"text", t}, {"set", (mask & m) != 0}});
      // The text joins the set bits' descriptions with "; ". For example, value 5 with bits 0x01
      // "A", 0x02 "B" and 0x04 "C" gives "A; C".
      if (mask & m) set += (set.empty() ? "" : "; ") + t;
    }
    out["bits"] = std::move(bits);
    text = set;
  } else if (kind == "ascii" || kind == "packed") {
    out["length"] = size;
  }
  // When the value came from the device and how far to trust it.
  if (device_) {
    const auto at = device_->ReadAt(name);
    // ReadAt's time point is sent as milliseconds since its epoch, or null when ReadAt returns
    // nothing for this variable.
    out["readAt"] = at ? Json(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  at->time_since_epoch())
                                  .count())
                       : Json();
    out["state"] = online::StateName(online::StateOf(*device_, name));
  } else {
    out["readAt"] = nullptr;
    out["state"] = "unread";
  }
  // Secrets hide both value and text but keep the type, bounds, options and bits computed above.
  if (secret) {
    out["value"] = nullptr;
    out["text"] = Utf8(text::kMaskedWide);
  } else {
    out["value"] = Plain(value);
    out["text"] = text;
  }
  return out;
}

Json DeviceView::Menu(const std::wstring& name, int depth) {
  const Json m = session_.Compute(host::kMenuKind, name);
  Json out;
  out["name"] = Utf8(name);
  const std::string label = Label(m);
  out["label"] = label.empty() ? Utf8(name) : label;
  // open starts with the menu itself, so an entry pointing back to it is listed without entries.
  std::vector<std::wstring> open{name};
  out["entries"] = MenuEntries(m, depth, &open);
  return out;
}

Json DeviceView::MenuEntries(const Json& menu, int depth, std::vector<std::wstring>* open) {
  Json entries = Json::array();
  for (const Json& entry : menu.value("items", Json::array())) {
    const Json& ref = entry["ref"];
    if (!ref.is_object()) continue;
    const std::wstring name = Wide(ref.value("name", std::string()));
    const int kind = ref.value("kind", -1);
    if (kind == host::kVariableKind) {
      Json v = Variable(name);
      // Invalid variables are dropped from the menu entirely, not shown disabled.
      if (!v.value("valid", true)) continue;
      v["kind"] = "variable";
      // An entry can only add read-only; it cannot make a read-only variable writable.
      if (entry.value("readOnly", false)) v["readOnly"] = true;
      v["displayValue"] = entry.value("displayValue", false);
      entries.push_back(std::move(v));
    } else if (kind == host::kMenuKind) {
      const Json m = session_.Compute(host::kMenuKind, name);
      Json sub;
      sub["kind"] = "menu";
      sub["name"] = Utf8(name);
      const std::string label = Label(m);
      sub["label"] = label.empty() ? Utf8(name) : label;
      bool repeats = false;
      // Only menus on the current path are checked, so the same sub-menu may still be expanded
      // under two separate branches.
      for (const std::wstring& o : *open) repeats = repeats || o == name;
      // At depth 0, or on a repeat, the sub-menu is still listed with kind, name and label but has
      // no entries key.
      if (depth > 0 && !repeats) {
        // Pushed before recursing and popped after, so open always holds the path from the top
        // menu down to this one.
        open->push_back(name);
        sub["entries"] = MenuEntries(m, depth - 1, open);
        open->pop_back();
      }
      entries.push_back(std::move(sub));
    }
  }
  return entries;
}

Json DeviceView::Tree(const std::wstring& root) {
  std::vector<std::wstring> open;
  // Unlike Menu, Tree has no depth limit. Only the open path ends recursion, so a cycle of menus
  // stops where it would re-enter a menu already on the path.
  std::function<Json(const std::wstring&)> node = [&](const std::wstring& name) {
    const Json m = session_.Compute(host::kMenuKind, name);
    Json out;
    out["name"] = Utf8(name);
    const std::string label = Label(m);
    out["label"] = label.empty() ? Utf8(name) : label;
    out["children"] = Json::array();
    open.push_back(name);
    for (const Json& entry : m.value("items", Json::array())) {
      const Json& ref = entry["ref"];
      // Only sub-menus become children; variables and other kinds are skipped.
      if (!ref.is_object() || ref.value("kind", -1) != host::kMenuKind) continue;
      const std::wstring sub = Wide(ref.value("name", std::string()));
      bool repeats = false;
      for (const std::wstring& o : open) repeats = repeats || o == sub;
      if (!repeats) out["children"].push_back(node(sub));
    }
    open.pop_back();
    return out;
  };
  return node(root);
}

std::vector<std::wstring> DeviceView::HeaderVariables() const {
  // Identity names come first, then the three status variables; kLastCommunication is read by
  // Header but not returned here.
  std::vector<std::wstring> out(std::begin(kIdentity), std::end(kIdentity));
  for (const wchar_t* v : {kDeviceStatus, kStatusHeader, kCommStatus}) out.emplace_back(v);
  return out;
}

Json DeviceView::Header() {
  Json identity = Json::array();
  for (const wchar_t* name : kIdentity) identity.push_back(Variable(name));

  // The unique identifier: manufacturer, device type and the three bytes of the device id.
  auto number = [&](const wchar_t* name) {
    double d = 0;
    // A value that does not convert counts as 0, so a missing identity field prints as 00.
    return session_.host().GetValue(name).ToDouble(&d) ? static_cast<uint32_t>(d) : 0u;
  };
  char unique[32];
  const uint32_t id = number(L"device_id");
  // Manufacturer and device type keep their low byte and the device id its low three bytes. For
  // example, 0x26, 0x0A and id 0x123456 give "26 0A 12 34 56".
  std::snprintf(unique, sizeof unique, "%02X %02X %02X %02X %02X",
                number(L"manufacturer_id") & 0xFF, number(L"device_type") & 0xFF, (id >> 16) & 0xFF,
                (id >> 8) & 0xFF, id & 0xFF);

  Json status;
  status["device"] = Variable(kDeviceStatus);
  status["header"] = Variable(kStatusHeader);
  status["communication"] = Variable(kCommStatus);
  status["lastCommunication"] = Variable(kLastCommunication);
  const Json& deviceBits = status["device"].value("bits", Json::array());
  Json changed = {{"set", false}, {"text", ""}};
  for (const Json& b : deviceBits)
    if (b.value("mask", int64_t{0}) == kConfigChangedBit) changed = b;
  status["configChanged"] = changed;

  return Json{{"identity", std::move(identity)}, {"uniqueId", unique}, {"status", status}};
}

Json DeviceView::Methods() {
  // First pass: every method any variable lists in any of its action lists, so the second pass can
  // leave those out.
  std::set<std::string> actions;
  for (const auto& view : session_.host().registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item) continue;
    const int32_t kind = item->kind();
    const std::wstring& name = item->name();
    if (kind != host::kVariableKind) continue;
    const Json v = session_.Compute(host::kVariableKind, name);
    const Json lists = v.value("actions", Json::object());
    for (const auto& [list, methods] : lists.items())
      for (const Json& m : methods) actions.insert(m.get<std::string>());
  }
  Json out = Json::array();
  for (const auto& view : session_.host().registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item) continue;
    const int32_t kind = item->kind();
    const std::wstring& name = item->name();
    // Second pass over the same registered items: only methods that no variable uses as an action.
    if (kind != host::kMethodKind || actions.count(Utf8(name))) continue;
    const Json m = session_.Compute(host::kMethodKind, name);
    // Methods whose computed form has no classFlags key are not offered.
    if (!m.contains("classFlags")) continue;
    // Without a label, the title its help starts with ("Digital to Analog Trim- Allows ...").
    std::string label = Label(m);
    const std::string help = Text(m, "help");
    // For help "Digital to Analog Trim- Allows ..." the dash is at 22, so the label becomes
    // "Digital to Analog Trim". A dash at 0, after 40 characters or not found (npos) leaves the
    // label as it is.
    if (const size_t dash = help.find("- ");
        (label.empty() || label == Utf8(name)) && dash > 0 && dash <= 40)
      label = help.substr(0, dash);
    out.push_back({{"name", Utf8(name)},
                   {"label", label.empty() ? Utf8(name) : label},
                   {"help", help}});
  }
  return out;
}

std::map<std::wstring, std::string> DeviceView::MenuPaths(const std::wstring& root) {
  // Menu labels in the path are taken in the view's language through Label.
  return online::MenuPaths(session_, root, [this](const Json& menu) { return Label(menu); });
}

online::ShownItems DeviceView::Shown(const std::wstring& name, int depth) {
  online::ShownItems items;
  std::vector<std::wstring> open;
  std::function<void(const std::wstring&, int)> walk = [&](const std::wstring& menu, int level) {
    // A menu already on the current path returns at once without being listed, which ends cycles.
    for (const std::wstring& o : open)
      if (o == menu) return;
    // Each walked menu is listed before its variables, in walk order; variables listed by several
    // menus appear once per listing.
    items.emplace_back(host::kMenuKind, menu);
    open.push_back(menu);
    const Json m = session_.Compute(host::kMenuKind, menu);
    for (const Json& entry : m.value("items", Json::array())) {
      const Json& ref = entry["ref"];
      if (!ref.is_object()) continue;
      const std::wstring item = Wide(ref.value("name", std::string()));
      const int kind = ref.value("kind", -1);
      if (kind == host::kVariableKind)
        items.emplace_back(host::kVariableKind, item);
      else if (kind == host::kMenuKind && level < depth)
        walk(item, level + 1);
    }
    open.pop_back();
  };
  walk(name, 0);
  return items;
}

std::vector<std::wstring> DeviceView::DynamicShown(const std::wstring& name, int depth) {
  std::vector<std::wstring> out;
  for (const auto& [kind, item] : Shown(name, depth)) {
    if (kind != host::kVariableKind) continue;
    const Json v = session_.Compute(host::kVariableKind, item);
    // Invalid variables are skipped; a variable reached through several menus is kept once, at its
    // first position.
    if (!v.value("validity", true)) continue;
    if (Dynamic(v) && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  }
  return out;
}

Json DeviceView::TrendSources() {
  Json out = Json::array();
  std::set<std::wstring> seen;
  // Paths are computed once from root_menu. A variable not reached from there gets the label of
  // the standard menu that lists it instead.
  const auto paths = MenuPaths(L"root_menu");
  for (const online::StandardMenu& m : online::StandardMenus(session_)) {
    // Only standard menus with role observe or trend that are not marked built are searched.
    if ((m.role != "observe" && m.role != "trend") || m.built) continue;
    // Each menu is opened nine levels down; seen keeps a variable listed by two menus only under
    // the first.
    for (const auto& [kind, item] : Shown(Wide(m.name), 9)) {
      if (kind != host::kVariableKind || !seen.insert(item).second) continue;
      const Json v = Variable(item);
      const std::string type = v.value("type", "");
      // Enums, texts, dates, secrets and invalid variables are left out, so only float, integer
      // and unsigned values reach a trend.
      if (!v.value("valid", true) || v.value("secret", false) ||
          (type != "float" && type != "integer" && type != "unsigned"))
        continue;
      const auto p = paths.find(item);
      out.push_back({{"name", Utf8(item)},
                     {"label", v["label"]},
                     {"unit", v["unit"]},
                     {"menu", p == paths.end() ? Label(session_.Compute(host::kMenuKind,
                                                                        Wide(m.name)))
                                               : p->second}});
    }
  }
  return out;
}

}  // namespace web
