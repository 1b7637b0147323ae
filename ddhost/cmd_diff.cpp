// ddhost diff: compares two configurations, each a file or the device read live. Prints the
// differing items by label, with units and enumeration texts, grouped by the menu that shows
// them. Exit status 0 when equal, 1 when different, 2 on error.
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "ddhost/online_commands.h"
#include "online/diff.h"
#include "online/present.h"

namespace ddhost {

namespace {

// The menu path ("Main > Output") of the first menu, depth first from root_menu, that shows
// each variable.
std::map<std::wstring, std::string> MenuPaths(Online& online) {
  return online::MenuPaths(online.server(), L"root_menu", [&](const Json& menu) {
    return online::TextIn(menu, "label", online.language());
  });
}

}  // namespace

int RunDiff(const ServerOptions& server, const OnlineOptions& options, const std::string& left,
            const std::string& right, bool all) {
  try {
    Online online(server, options);
    std::optional<online::Configuration> live;
    const auto load = [&](const std::string& side) {
      if (side != "device") return ReadConfiguration(side);
      if (!live) {
        Progress bar("reading the device", options.quiet);
        // Dynamic values are compared only when asked for: otherwise they are not read either.
        const online::Upload u = online.device().ReadAll(
            [&](size_t done, size_t n) { bar.Update(done, n); },
            [&](std::wstring_view v) { return all || !online::IsDynamic(online.host(), v); });
        if (u.failure) Fail("reading the device: " + u.failure->Describe());
        live = online::FromUpload(online.host(), u, online::NowUtc());
      }
      return *live;
    };
    const online::Configuration a = load(left), b = load(right);
    // Both sides must be configurations of this description's items, of one kind of device.
    for (const auto& [side, config] : {std::pair{&left, &a}, std::pair{&right, &b}})
      if (*side != "device")
        if (const std::string unknown = online::UnknownItem(online.host(), *config);
            !unknown.empty())
          Refuse(*side + ": " + unknown);
    if (!a.identity.SameKind(b.identity)) {
      const auto side = [](const std::string& s, const online::Configuration& c) {
        return (s == "device" ? "the device is " : s + " is for ") +
               online::DescribeKind(c.identity);
      };
      Refuse(side(left, a) + ", " + side(right, b) + ": they cannot be compared");
    }
    const std::vector<online::Difference> diffs = online::Compare(online.host(), a, b, all);

    // Each side's values shown with that side's units and entries.
    const auto shown = [&](const online::Configuration& c, bool first) {
      for (const auto& [name, value] : c.values) online.host().SetValue(name, value);
      std::map<std::wstring, std::string> out;
      for (const online::Difference& d : diffs) {
        const std::optional<gdx::Variant>& v = first ? d.a : d.b;
        const std::optional<online::Refusal>& r = first ? d.refusedA : d.refusedB;
        std::string text = "(none)";
        if (v) {
          const Json var = online.Variable(d.variable);
          text = online.Shown(d.variable, *v, Wide(var.value("unit", std::string())));
        } else if (r) {
          text = online::RefusalShown(*r);
        }
        out.emplace(d.variable, text);
      }
      return out;
    };
    const auto textA = shown(a, true);
    const auto textB = shown(b, false);
    const auto paths = MenuPaths(online);
    std::map<std::string, std::vector<std::string>> groups;
    std::vector<std::string> order;
    for (const online::Difference& d : diffs) {
      const auto p = paths.find(d.variable);
      const std::string group = p == paths.end() ? "(in no menu)" : p->second;
      if (!groups.count(group)) order.push_back(group);
      groups[group].push_back(online.Label(d.variable) + ": " + textA.at(d.variable) + " \u2192 " +
                              textB.at(d.variable));
    }
    std::cout << "--- " << left << " (" << Utf8(a.identity.tag) << ")\n+++ " << right << " ("
              << Utf8(b.identity.tag) << ")\n";
    for (const std::string& g : order) {
      std::cout << "[" << g << "]\n";
      for (const std::string& line : groups[g]) std::cout << "  " << line << "\n";
    }
    std::cout << diffs.size() << (diffs.size() == 1 ? " difference" : " differences") << "\n";
    std::cout.flush();
    online.Close();
    return diffs.empty() ? 0 : 1;
  } catch (const Failure& f) {
    // any error of diff is status 2
    errors::Throw(errors::Kind::kBadInput, f.message());
  }
}

}  // namespace ddhost
