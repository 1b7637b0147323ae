// ddhost show: one item as an operator reads it, in one language. With --device, the item (a
// variable) and the variables its attributes depend on are read from the device first.
#include <cstdio>
#include <iostream>
#include <vector>

#include "online/catalog.h"
#include "ddhost/online.h"
#include "online/present.h"
#include "online/server_host.h"
#include "online/standard_menus.h"

namespace ddhost {

namespace {

// Empty text prints nothing, so an attribute the item lacks leaves no line; labels are padded to
// ten characters.
void Field(const char* label, const std::string& text) {
  if (!text.empty()) std::printf("  %-10s %s\n", label, text.c_str());
}

// A field with one line per entry.
void Field(const char* label, const std::vector<std::string>& lines) {
  // Only the first line carries the label, and later lines keep the same indent; an empty list
  // prints nothing.
  for (size_t i = 0; i < lines.size(); ++i) Field(i == 0 ? label : "", lines[i]);
}

// Codes not listed here (1, 9 or 10, say) print as "type".
const char* TypeName(int code) {
  switch (code) {
    case 0:
      return "float";
    case 2:
      return "signed integer";
    case 3:
      return "unsigned integer";
    case 4:
      return "enumerated";
    case 5:
      return "bit-enumerated";
    case 6:
      return "index";
    case 7:
      return "ASCII text";
    case 8:
      return "packed ASCII text";
    case 11:
      return "date";
  }
  return "type";
}

// Each limit is the "value" inside the "0" entry of "min" or "max"; a missing side shows as "...".
// A min of 0 with no max gives "0 to ...", and no limits at all give no Range line.
std::string Range(const Json& type) {
  auto limit = [&](const char* key) -> std::string {
    auto it = type.find(key);
    if (it == type.end() || !it->contains("0")) return "";
    const Json& v = (*it)["0"];
    return v.contains("value") ? v["value"].dump() : "";
  };
  std::string lo = limit("min"), hi = limit("max");
  if (lo.empty() && hi.empty()) return "";
  return (lo.empty() ? "..." : lo) + " to " + (hi.empty() ? "..." : hi);
}

void ShowVariable(const Json& v, bool secret, const gdx::Variant& value, std::string_view lang,
                  bool notRead) {
  Field("Label", online::TextIn(v, "label", lang));
  Field("Help", online::TextIn(v, "help", lang));
  // A secret variable is always masked, even when it was not read; otherwise an unread variable
  // shows kNotRead instead of its host value.
  Field("Value", secret    ? std::string(kMasked)
                 : notRead ? std::string(kNotRead)
                           : online::ValueShown(v, value, lang));
  // Shown only when the item carries it; the field must hold a Boolean.
  if (v.contains("validity")) Field("Valid", v["validity"].get<bool>() ? "yes" : "no");
  Field("Access", online::HandlingShown(v));
  // Without a "type" object, or without a code in it, there is no Type line.
  const Json type = v.value("type", Json::object());
  if (type.contains("code")) {
    std::string t = TypeName(type["code"].get<int>());
    if (type.contains("size")) t += ", size " + std::to_string(type["size"].get<int>());
    Field("Type", t);
  }
  Field("Range", Range(type));
  std::vector<std::string> entries;
  // Each entry is its number (code or mask, 0 when missing) and its description in `lang`.
  // Enumeration and bit entries share one Entries field.
  auto add = [&](const Json& e, const char* key) {
    entries.push_back(std::to_string(e.value(key, 0)) + " " +
                      online::TextIn(e, "description", lang));
  };
  for (const Json& e : type.value("enum", Json::array())) add(e, "code");
  for (const Json& e : type.value("bits", Json::array())) add(e, "mask");
  Field("Entries", entries);
}

// Kinds not listed below print only label and help.
void ShowOther(int32_t kind, const Json& item, std::string_view lang) {
  Field("Label", online::TextIn(item, "label", lang));
  Field("Help", online::TextIn(item, "help", lang));
  std::vector<std::string> list;
  auto add = [&](const std::string& s) { list.push_back(s); };
  switch (kind) {
    case host::kMenuKind:
      for (const Json& e : item.value("items", Json::array()))
        add(online::ReferenceShown(e["ref"]) + (e.value("readOnly", false) ? " (read only)" : ""));
      Field("Entries", list);
      break;
    case host::kMethodKind:
      Field("Valid", item.value("validity", false) ? "yes" : "no");
      break;
    case host::kCommandKind:
      Field("Number", item.contains("number") ? item["number"].dump() : "");
      for (const Json& r : item.value("responseCodes", Json::array()))
        add(std::to_string(r.value("code", 0)) + " " + online::TextIn(r, "description", lang));
      Field("Responses", list);
      break;
    case host::kRelationKind:
      for (const Json& r : item.value("watch", Json::array())) add(online::ReferenceShown(r));
      Field("Watches", list);
      // The list is reused, so it is cleared to keep the watches out of Updates.
      list.clear();
      for (const Json& r : item.value("update", Json::array())) add(online::ReferenceShown(r));
      Field("Updates", list);
      break;
    case host::kItemArrayKind:
      for (const Json& e : item.value("elements", Json::array()))
        add(std::to_string(e.value("index", 0)) + " " + online::ReferenceShown(e["ref"]));
      Field("Elements", list);
      break;
    case host::kCollectionKind:
      for (const Json& m : item.value("members", Json::array()))
        add(m.value("name", std::string()) + " " + online::ReferenceShown(m["ref"]));
      Field("Members", list);
      break;
  }
}

}  // namespace

// Resolves host values, starts a host, finds the item of any kind, optionally reads it from the
// device, then computes it. The JSON document is built before Close because it reads the live
// session.
int RunShow(const ServerOptions& options, const ValueOptions& valueOptions,
            const std::string& query, const std::string& language, bool json,
            const DeviceOptions* device) {
  ValueList values = online::ResolveValues(options, valueOptions, language);
  online::ServerHost session(options, values);
  session.Init();
  online::Catalog catalog(session, language);
  const online::CatalogItem found = catalog.Find(query, {}, "item");
  const std::string& name = found.name;
  const int32_t kind = found.kind;
  const std::wstring wide = Wide(name);
  // A built menu is rendered by StatusDisplayJson instead of Compute, and nothing is read from the
  // device for it.
  const bool built = kind == host::kMenuKind && online::IsBuiltMenu(session, name);
  bool notRead = false;
  if (device && !built) {
    OnlineOptions online;
    online.device = *device;
    online.language = language;
    // The link lives only in this block, so it is gone before the item is computed.
    DeviceLink link(options, session.host(), online);
    ReadShown(link, {{kind, wide}}, false);
    // Only a variable can be marked as not read.
    notRead = kind == host::kVariableKind && NotRead(link.device(), wide);
  }
  Json item = built ? online::StatusDisplayJson(session) : session.Compute(kind, wide);
  // A method's validity comes from MethodValidity and replaces any in the computed item.
  if (kind == host::kMethodKind) item["validity"] = session.MethodValidity(wide);
  // Read after the device read, so the value reflects it.
  const gdx::Variant value = session.host().GetValue(wide);
  Json doc;
  if (json) {
    std::string section = online::SectionOf(kind);
    doc["format"] = "ddhost-show/1";
    doc["name"] = name;
    doc["kind"] = kind;
    doc["path"] = found.path;
    if (kind == host::kVariableKind) doc["value"] = ShownVariantJson(name, value);
    if (device) {
      doc["online"] = Json{{"device", device->uri}};
      if (notRead) doc["online"]["notRead"] = true;
    }
    // The item's key is the section's name without its last character; text output uses the same
    // word in parentheses.
    doc[section.substr(0, section.size() - 1)] = item;
    // Carrying the host values lets this output be given back as a --values file, which takes
    // "values" from any ddhost- format.
    doc["values"] = online::HostValuesJson(session.host(), values);
  }
  // Everything printed below was already copied out of the session.
  session.Close();

  if (json) {
    // Invalid UTF-8 in any text is replaced instead of making dump throw.
    std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }
  std::string section = online::SectionOf(kind);
  std::printf("%s (%s)\n", name.c_str(), section.substr(0, section.size() - 1).c_str());
  if (!found.path.empty()) Field("Menu", found.path);
  if (kind == host::kVariableKind)
    ShowVariable(item, online::IsSecret(name), value, language, notRead);
  else
    ShowOther(kind, item, language);
  // Each diagnostic must be a string; each becomes one Note line.
  for (const Json& line : item.value("diagnostics", Json::array()))
    Field("Note", line.get<std::string>());
  return 0;
}

}  // namespace ddhost
