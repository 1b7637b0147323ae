// ddhost describe: the eight Init members, then every registered item computed once, in
// registration order, on the object registration created.
#include <cstdio>
#include <iostream>
#include <map>

#include "ddhost/ddhost.h"
#include "online/catalog.h"
#include "online/present.h"
#include "online/server_host.h"

namespace ddhost {

namespace {

// Null gives an empty array. A reference that is not a concrete ItemRef, or that has no name,
// yields "", so the array keeps one element per list entry.
Json NamesOf(const hostrt::ItemRefList* list) {
  Json names = Json::array();
  if (!list) return names;
  for (const auto& ref : list->items) {
    const auto* r = hostrt::Concrete<hostrt::ItemRef>(ref);
    names.push_back(r && r->name ? Utf8(*r->name) : "");
  }
  return names;
}

// Reads kernel information before Init. It then lists the registered items as name and kind pairs,
// computes each of them, and only then fills "values" from the host.
Json Describe(online::ServerHost& session, const ValueList& values) {
  Json doc;
  doc["format"] = "ddhost-describe/1";
  doc["values"] = Json::object();
  doc["kernelInformation"] = online::KernelInformationJson(session.module());

  // Init must come first: the registered items, command list and relation list are read from the
  // host after it.
  session.Init();
  hostrt::Host& host = session.host();
  Json items = Json::array();
  for (const auto& view : host.registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    items.push_back(
        Json{{"name", item ? Utf8(item->name()) : ""}, {"kind", item ? item->kind() : -1}});
  }
  doc["registration"] = Json{{"items", std::move(items)},
                             {"commandList", NamesOf(host.commandListObject())},
                             {"relationList", NamesOf(host.relationListObject())}};
  for (const char* section :
       {"variables", "commands", "menus", "methods", "relations", "arrays", "collections"})
    doc[section] = Json::object();

  // Walks the registration array just stored, so items are computed in registration order. A kind
  // with no section is skipped, and an item that could not be resolved is computed under the name
  // "".
  for (const Json& entry : doc["registration"]["items"]) {
    int32_t kind = entry["kind"].get<int32_t>();
    const char* section = online::SectionOf(kind);
    if (!section) continue;  // edit displays: nothing to compute
    std::string name = entry["name"].get<std::string>();
    std::wstring wide = Wide(name);
    Json item = session.Compute(kind, wide);
    // Lookups and diagnostics are moved out and added back after validityCall; a key that is
    // absent is simply skipped, and an empty records object adds nothing.
    if (kind == host::kVariableKind) {
      // Before the records, so lookups and diagnostics stay last.
      Json records = Json::object();
      for (const char* key : {"lookups", "diagnostics"})
        if (item.contains(key)) {
          records[key] = std::move(item[key]);
          item.erase(key);
        }
      item["validityCall"] = session.ValidityCall(wide);
      item.update(records);
    } else if (kind == host::kMethodKind) {
      item["validity"] = session.MethodValidity(wide);
    }
    // Two items with the same name in one section keep only the later computation.
    doc[section][name] = std::move(item);
  }
  // Filled last, after every computation, from the host's values then.
  doc["values"] = online::HostValuesJson(host, values);
  return doc;
}

// ---------------------------------------------------------------------------------------------
// The readable summary.

constexpr std::string_view kEn = "en";

// Pads the name to 32 columns, left-aligned after two spaces; a longer name pushes the text right
// and is not cut.
void Line(const std::string& name, const std::string& text) {
  std::printf("  %-32s %s\n", name.c_str(), text.c_str());
}

// Prints, for example, "Variables (12, 10 valid):" after a blank line; the count is the number of
// entries in the section.
void Heading(const char* title, const Json& section, const std::string& extra = "") {
  std::printf("\n%s (%zu%s):\n", title, section.size(), extra.c_str());
}

void PrintSummary(const Json& doc, const ValueList& values) {
  const Json& ki = doc["kernelInformation"];
  std::printf("%s: %s, %s\n", ki["ManufacturerName"].get<std::string>().c_str(),
              ki["DeviceName"].get<std::string>().c_str(),
              ki["DeviceDescription"].get<std::string>().c_str());
  std::printf("Server %s in %s, version \"%s\"\n", ki["ServerName"].get<std::string>().c_str(),
              ki["ServerPath"].get<std::string>().c_str(),
              ki["LocalVersion"].get<std::string>().c_str());

  const Json& reg = doc["registration"];
  // The std::map gives counts in ascending kind order; a kind with no section appears as "N of
  // kind K".
  std::map<int32_t, int> perKind;
  for (const Json& item : reg["items"]) ++perKind[item["kind"].get<int32_t>()];
  std::string counts;
  for (const auto& [kind, count] : perKind) {
    const char* section = online::SectionOf(kind);
    counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " +
              (section ? section : "of kind " + std::to_string(kind));
  }
  std::printf("Registered %zu items: %s; CommandList %zu, RelationList %zu\n", reg["items"].size(),
              counts.c_str(), reg["commandList"].size(), reg["relationList"].size());

  // Points into `values`, which must outlive the printing; for a repeated name the last one wins.
  std::map<std::string, const gdx::Variant*> valueOf;
  for (const auto& [name, value] : values) valueOf[name] = &value;
  int valid = 0;
  // A variable without "validity" counts as valid, and the bool adds 0 or 1.
  for (const auto& [name, v] : doc["variables"].items()) valid += v.value("validity", true);
  Heading("Variables", doc["variables"], ", " + std::to_string(valid) + " valid");
  for (const auto& [name, v] : doc["variables"].items()) {
    std::string text = online::TextIn(v, "label", kEn);
    auto it = valueOf.find(name);
    if (it != valueOf.end())
      text += " = " + (online::IsSecret(name) ? std::string(kMasked)
                                              : online::ValueShown(v, *it->second, kEn));
    std::string handling = online::HandlingShown(v);
    if (!handling.empty()) text += "  [" + handling + "]";
    if (!v.value("validity", true)) text += "  (not valid)";
    Line(name, text);
  }

  Heading("Commands", doc["commands"]);
  for (const auto& [name, c] : doc["commands"].items()) {
    int operation = c.value("operation", -1);
    // Operations 0 to 2 are named; any other value, including -1 when "operation" is missing,
    // prints as "operation N".
    static constexpr const char* kOperations[] = {"read", "write", "command"};
    std::string text =
        "command " + std::to_string(c.value("number", -1)) + ", " +
        (operation >= 0 && operation <= 2 ? kOperations[operation]
                                          : "operation " + std::to_string(operation));
    // A missing list counts as zero.
    size_t transactions = c.value("transactions", Json::array()).size();
    size_t codes = c.value("responseCodes", Json::array()).size();
    text += ", " + std::to_string(transactions) + " transaction(s), " + std::to_string(codes) +
            " response code(s)";
    Line(name, text);
  }

  Heading("Menus", doc["menus"]);
  for (const auto& [name, m] : doc["menus"].items()) {
    std::string entries;
    for (const Json& item : m.value("items", Json::array()))
      entries += (entries.empty() ? "" : ", ") + online::ReferenceShown(item["ref"]);
    Line(name, "\"" + online::TextIn(m, "label", kEn) + "\": " + entries);
  }

  Heading("Methods", doc["methods"]);
  // Unlike variables, a method without "validity" is shown as not valid.
  for (const auto& [name, m] : doc["methods"].items())
    Line(name, "\"" + online::TextIn(m, "label", kEn) + "\"" +
                   (m.value("validity", false) ? "" : "  (not valid)"));

  Heading("Relations", doc["relations"]);
  for (const auto& [name, r] : doc["relations"].items()) {
    // Joins the references with ", ", giving "watch refs -> update refs".
    auto list = [](const Json& refs) {
      std::string s;
      for (const Json& ref : refs) s += (s.empty() ? "" : ", ") + online::ReferenceShown(ref);
      return s;
    };
    Line(name,
         list(r.value("watch", Json::array())) + " -> " + list(r.value("update", Json::array())));
  }

  Heading("Arrays", doc["arrays"]);
  for (const auto& [name, a] : doc["arrays"].items()) {
    const Json elements = a.value("elements", Json::array());
    // Only the first four elements are listed: 6 elements print "6 elements: " with four
    // index/reference pairs and then ", ...".
    constexpr size_t kShown = 4;
    std::string shown;
    for (size_t i = 0; i < elements.size() && i < kShown; ++i)
      shown += (shown.empty() ? "" : ", ") + std::to_string(elements[i].value("index", 0)) + " " +
               online::ReferenceShown(elements[i]["ref"]);
    if (elements.size() > kShown) shown += ", ...";
    Line(name, std::to_string(elements.size()) + " elements" + (shown.empty() ? "" : ": " + shown));
  }

  Heading("Collections", doc["collections"]);
  for (const auto& [name, c] : doc["collections"].items()) {
    std::string members;
    for (const Json& m : c.value("members", Json::array()))
      members += (members.empty() ? "" : ", ") + m.value("name", std::string()) + " " +
                 online::ReferenceShown(m["ref"]);
    std::string label = online::TextIn(c, "label", kEn);
    // The quoted label and colon are left out when the label is empty.
    Line(name, (label.empty() ? "" : "\"" + label + "\": ") + members);
  }

  // Collects diagnostics from five sections only, not methods or relations, grouped by section and
  // then by item.
  std::vector<std::pair<std::string, std::string>> diagnostics;
  for (const char* section : {"variables", "commands", "menus", "arrays", "collections"})
    for (const auto& [name, item] : doc[section].items())
      for (const Json& line : item.value("diagnostics", Json::array()))
        diagnostics.emplace_back(name, line.get<std::string>());
  std::printf("\nDiagnostics (%zu):\n", diagnostics.size());
  for (const auto& [name, line] : diagnostics) Line(name, line);
}

}  // namespace

// The session is scoped so it is closed and destroyed before anything is printed. The JSON dump
// replaces invalid UTF-8 instead of throwing.
int RunDescribe(const ServerOptions& options, const ValueOptions& valueOptions, bool json) {
  ValueList values = online::ResolveValues(options, valueOptions);
  Json doc;
  {
    online::ServerHost session(options, values);
    doc = Describe(session, values);
    session.Close();
  }
  if (json)
    std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  else
    PrintSummary(doc, values);
  return 0;
}

}  // namespace ddhost
