// `ddhost menu`: the menu tree as an operator sees it, run as a subprocess on the embedded
// default device.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ddhost_run.h"

namespace {

struct Outcome {
  int status = -1;
  std::vector<std::string> lines;  // stdout
  std::string err;
};

Outcome Menu(const std::string& args) {
  const ddhosttest::Ran ran = ddhosttest::RunDdhostLine("menu " + args);
  Outcome r;
  r.status = ran.status;
  r.err = ran.err;
  std::istringstream in(ran.out);
  for (std::string line; std::getline(in, line);) r.lines.push_back(line);
  return r;
}

size_t Indent(const std::string& line) {
  return line.find_first_not_of(' ');
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// Runs with no arguments, which shows the root tree, and checks that it is long and that "[Device
// Data]" appears at two depths, so one menu can sit in more than one place.
TEST(DdhostMenu, ShowsTheRootTreeWithSubMenusIndented) {
  Outcome r = Menu("");
  ASSERT_EQ(r.status, 0) << r.err;
  // Asserted before lines[0] and lines[1] are read, so a short output stops the test rather than
  // indexing past the end.
  ASSERT_GT(r.lines.size(), 100u);
  EXPECT_EQ(r.lines[0], "Online");
  EXPECT_TRUE(Has(r.lines, "  [Online]"));
  EXPECT_TRUE(Has(r.lines, "    [BLOCK SELECTION]"));
  EXPECT_TRUE(Has(r.lines, "      [MEASURED VARIABL]"));
  EXPECT_TRUE(Has(r.lines, "    [Device Data]"));  // under the main menu ...
  EXPECT_TRUE(Has(r.lines, "  [Device Data]"));    // ... and under the root menu
  // A line goes one step deeper only below a sub-menu title.
  EXPECT_EQ(Indent(r.lines[1]), 2u);
  // Each line may be at most 2 spaces deeper than the line above, and only when the line above is
  // a bracketed sub-menu title. For example, "  [Online]" (2) followed by "    [BLOCK SELECTION]"
  // (4) passes, but a plain entry followed by a deeper line fails.
  for (size_t i = 2; i < r.lines.size(); ++i) {
    const std::string& above = r.lines[i - 1];
    size_t indent = Indent(r.lines[i]);
    EXPECT_LE(indent, Indent(above) + 2) << r.lines[i];
    if (indent == Indent(above) + 2) {
      // above[Indent(above)] is the first non-space character of the line above.
      EXPECT_EQ(above[Indent(above)], '[') << r.lines[i];
    }
  }
}

// Asks for root_menu in German, two levels deep. A title at the depth limit is shown with " ..."
// and its contents are left out.
TEST(DdhostMenu, LanguageAndDepthChooseWhatIsShown) {
  Outcome r = Menu("root_menu --lang de --depth 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.lines[0], "Online");
  EXPECT_TRUE(Has(r.lines, "  [Online]"));
  EXPECT_TRUE(Has(r.lines, "    [BLOCK AUSWAHL] ..."));
  EXPECT_TRUE(Has(r.lines, "  [Geraete Daten]"));
  EXPECT_TRUE(Has(r.lines, "  [HART Ausgang]"));
  // Each level adds 2 spaces, so two levels below the title give at most 4.
  for (const std::string& line : r.lines) EXPECT_LE(Indent(line), 4u) << line;

  // At depth 1 only the title and its direct sub-menus are shown, each cut off with " ...".
  Outcome one = Menu("SupervisionMenu_Menu --depth 1");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.lines,
            (std::vector<std::string>{"SUPERVISION", "  [SYSTEM] ...", "  [VERSION-INFO] ..."}));
}

TEST(DdhostMenu, ReadOnlyEntriesAreMarkedAndUnlabelledMenusShowTheirName) {
  Outcome data = Menu("DeviceData_Menu");
  ASSERT_EQ(data.status, 0) << data.err;
  // The title plus four entries, all of them variables.
  ASSERT_EQ(data.lines.size(), 5u);
  EXPECT_EQ(data.lines[0], "Device Data");
  for (size_t i = 1; i < data.lines.size(); ++i) {
    const std::string& line = data.lines[i];
    EXPECT_NE(line.find(" = "), std::string::npos) << line;
    // 11 is the length of "(read only)", so this compares the end of each entry line.
    EXPECT_EQ(line.substr(line.size() - 11), "(read only)") << line;
  }

  // A menu without a label shows its identifier as the title line.
  Outcome print = Menu("menu_Print_Offline --depth 1");
  ASSERT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(print.lines, (std::vector<std::string>{"menu_Print_Offline", "  [Offline] ..."}));
}

TEST(DdhostMenu, InvalidVariablesAndUnlistedEntriesAreHidden) {
  // The same menu is shown with the output assigned (1) and off (0), so the two listings can be
  // compared.
  Outcome assigned = Menu("CurrOutp1Group_Menu --set CURROUTPASSIGN=1");
  Outcome off = Menu("CurrOutp1Group_Menu --set CURROUTPASSIGN=0");
  ASSERT_EQ(assigned.status, 0) << assigned.err;
  ASSERT_EQ(off.status, 0) << off.err;
  // Output off: the operation block is not listed and the time constant is not valid.
  EXPECT_TRUE(Has(assigned.lines, "  [OPERATION]"));
  EXPECT_FALSE(Has(off.lines, "  [OPERATION]"));
  size_t configuration = 0;
  // A bool adds as 0 or 1, so this counts the lines two levels deep in the "off" listing.
  for (const std::string& line : off.lines) configuration += Indent(line) == 4;
  EXPECT_LT(configuration, 7u);
  // Each variable line in the "off" listing, apart from the assignment itself, appears unchanged
  // in the "assigned" listing: hiding removes lines but changes no shown value.
  for (const std::string& line : off.lines)
    if (line.find(" = ") != std::string::npos && line.find("ASSIGN") == std::string::npos) {
      EXPECT_TRUE(Has(assigned.lines, line)) << line;
    }
}

TEST(DdhostMenu, UnresolvedProcessValueIsLeftOutAndItsLinesReported) {
  // Value 7 leaves a reference unresolved. The exit status is still 0, and the entry is omitted
  // rather than failing the whole tree.
  Outcome r = Menu("--set CURROUTPASSIGN=7 --depth 1");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string line =
      "  root_menu: 11\\\\46\\\\0101\\\\hv460101.ddl:4187, 32: reference evaluates to Nothing";
  size_t count = 0;
  for (const std::string& l : r.lines) count += l == line;
  // The same diagnostic line is expected exactly twice, once for each line that uses the
  // reference.
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(Has(r.lines, "Diagnostics"));
}

TEST(DdhostMenu, RefusesUnknownMenusAndBadDepth) {
  // Covers an unknown name, a name that is not a menu, depth 0 and an unknown language. Each exits
  // with 2, prints nothing to stdout and writes a single line to stderr.
  for (const char* args : {"nope", "tag", "--depth 0", "--lang xx"}) {
    Outcome r = Menu(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_TRUE(r.lines.empty()) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
  }
  // The error names the refused menu in single quotes.
  EXPECT_NE(Menu("nope").err.find("'nope'"), std::string::npos);
}

}  // namespace
