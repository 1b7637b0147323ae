// ddhost menu: the menu tree as an operator sees it, from one menu down through its sub-menus:
// labels in the chosen language, each variable with its current value (enumeration text and
// unit), invalid variables left out, read-only entries marked, sub-menus indented.
#include <cstdio>
#include <string>
#include <vector>

#include "ddhost/lookup.h"
#include "ddhost/present.h"
#include "ddhost/session.h"

namespace ddhost {

namespace {

class MenuPrinter {
 public:
  // depth: how many menu levels are opened (the starting menu is level 1); 0 opens them all.
  MenuPrinter(Session& session, std::string_view language, int depth)
      : session_(session), language_(language), depth_(depth) {}

  void PrintTree(const std::wstring& menu) {
    Json m = Compute(host::kMenuKind, menu);
    std::printf("%s\n", Title(m, menu).c_str());
    open_.push_back(menu);
    PrintEntries(m, 1);
    open_.pop_back();
  }

  void PrintDiagnostics() const {
    if (notes_.empty()) return;
    std::printf("\nDiagnostics\n");
    for (const std::string& n : notes_) std::printf("  %s\n", n.c_str());
  }

 private:
  Json Compute(int32_t kind, const std::wstring& name) {
    Json item = session_.Compute(kind, name);
    for (const Json& line : item.value("diagnostics", Json::array()))
      notes_.push_back(Utf8(name) + ": " + line.get<std::string>());
    return item;
  }

  std::string Title(const Json& menu, const std::wstring& name) const {
    std::string label = TextIn(menu, "label", language_);
    return label.empty() ? Utf8(name) : label;
  }

  static void Line(int level, const std::string& text) {
    std::printf("%*s%s\n", level * 2, "", text.c_str());
  }

  void PrintEntries(const Json& menu, int level) {
    for (const Json& entry : menu.value("items", Json::array())) {
      const Json& ref = entry["ref"];
      if (!ref.is_object()) continue;  // an entry without an item shows nothing
      std::wstring name = Wide(ref.value("name", std::string()));
      switch (ref.value("kind", -1)) {
        case host::kMenuKind:
          PrintSubMenu(name, level);
          break;
        case host::kVariableKind:
          PrintVariable(name, level, entry.value("readOnly", false));
          break;
        default:
          Line(level, Utf8(name));
      }
    }
  }

  void PrintSubMenu(const std::wstring& name, int level) {
    Json m = Compute(host::kMenuKind, name);
    std::string title = "[" + Title(m, name) + "]";
    bool repeats = false;
    for (const std::wstring& o : open_) repeats = repeats || o == name;
    if (repeats) {
      Line(level, title + " (repeats an enclosing menu)");
      return;
    }
    if (depth_ > 0 && level >= depth_) {
      Line(level, title + " ...");
      return;
    }
    Line(level, title);
    open_.push_back(name);
    PrintEntries(m, level + 1);
    open_.pop_back();
  }

  void PrintVariable(const std::wstring& name, int level, bool readOnlyEntry) {
    Json v = Compute(host::kVariableKind, name);
    if (!v.value("validity", true)) return;  // hidden while invalid
    std::string label = TextIn(v, "label", language_);
    if (label.empty()) label = Utf8(name);
    std::string text = label + " = " + ValueShown(v, session_.host().GetValue(name), language_);
    if (readOnlyEntry || HandlingShown(v) == "read") text += "  (read only)";
    Line(level, text);
  }

  Session& session_;
  std::string_view language_;
  int depth_;
  std::vector<std::wstring> open_;  // the menus being printed, outermost first
  std::vector<std::string> notes_;
};

}  // namespace

int RunMenu(const ServerOptions& options, const ValueOptions& valueOptions, const std::string& name,
            const std::string& language, int depth) {
  ValueList values = ResolveValues(options, valueOptions, language);
  Session session(options, values);
  session.Init();
  const std::wstring wide =
      Wide(Catalog(session, language).Find(name, {host::kMenuKind}, "menu").name);

  MenuPrinter printer(session, language, depth);
  printer.PrintTree(wide);
  printer.PrintDiagnostics();
  session.Close();
  return 0;
}

}  // namespace ddhost
