// ddhost run as a subprocess: its JSON, its refusals, its identity output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ddhost_run.h"

namespace {

using Json = nlohmann::ordered_json;

using Result = ddhosttest::Ran;

// Reads the whole file as bytes. A path that cannot be opened leaves the stream failed, so the
// result is an empty string rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file removed at the end of the test.
class TempFile {
 public:
  // mkstemp replaces the six X characters in the buffer with a unique suffix and creates the file,
  // so path_ is taken from the buffer after the call. Empty content writes nothing and leaves an
  // empty file, which the registry test uses as a fresh store.
  explicit TempFile(const std::string& content = "") {
    char name[] = "/tmp/ddhost_test_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      // When the write fails, only the held path changes: the suffix makes path() name a file that
      // mkstemp did not create.
      if (!content.empty() && write(fd, content.data(), content.size()) < 0) path_ += ".unwritten";
      close(fd);
    }
  }
  // Removal is by path, so each TempFile accounts for one file. Files created beside it, such as a
  // store's .lock file, are removed by the tests themselves.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using ddhosttest::RunDdhost;

// Runs `describe --json` plus the given options and parses standard output. The checks are EXPECT
// rather than ASSERT, so parsing still runs after a bad status. Output that is not JSON then makes
// Json::parse throw, which fails the calling test.
Json Describe(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"describe", "--json"};
  args.insert(args.end(), extra.begin(), extra.end());
  Result r = RunDdhost(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return Json::parse(r.out);
}

// Builds the typed-value form used in the values section, e.g. Typed("Long", 7) gives {"type":
// "Long", "value": 7}. ordered_json keeps "type" before "value" as inserted.
Json Typed(const char* type, Json value) {
  return Json{{"type", type}, {"value", value}};
}

TEST(DdhostDescribe, RegistersAndComputesEveryItemOnce) {
  Json d = Describe();
  EXPECT_EQ(d["format"], "ddhost-describe/1");
  const Json& reg = d["registration"];
  // ASSERT stops the test here, since every later check in this test is read against this
  // registration.
  ASSERT_EQ(reg["items"].size(), 343u);
  EXPECT_EQ(reg["commandList"].size(), 13u);
  EXPECT_EQ(reg["relationList"].size(), 30u);
  EXPECT_EQ(reg["commandList"].front(), "read_unique_identifier");
  EXPECT_EQ(reg["relationList"].back(), "SUPERVISIONSIMMEASVAR_Refresh");

  // Every registered item appears once in the section of its kind, in registration order, and
  // the default device gives every registered variable a value (and no other name).
  const std::map<int, std::string> sections{{0, "variables"},  {1, "commands"},  {2, "menus"},
                                            {4, "methods"},    {5, "relations"}, {8, "arrays"},
                                            {9, "collections"}};
  // Groups item names by section in registration order. sections.at throws for a kind code with no
  // entry in the map, so an unexpected kind fails the test instead of being skipped.
  std::map<std::string, std::vector<std::string>> registered;
  for (const Json& item : reg["items"])
    registered[sections.at(item["kind"].get<int>())].push_back(item["name"]);
  // ordered_json keeps the document's key order, so comparing the vectors checks both the names
  // and their order in each section.
  for (const auto& [kind, section] : sections) {
    std::vector<std::string> described;
    for (const auto& [name, item] : d[section].items()) described.push_back(name);
    EXPECT_EQ(described, registered[section]) << section;
  }
  // The keys of values must be exactly the variables, in the same order: no variable missing and
  // no extra name.
  std::vector<std::string> valued;
  for (const auto& [name, value] : d["values"].items()) valued.push_back(name);
  EXPECT_EQ(valued, registered["variables"]);
  // 211 of the 343 registered items are variables (kind 0).
  EXPECT_EQ(registered["variables"].size(), 211u);

  // The default device as documented: current output and totalizer 1 on volume flow in m3/h.
  EXPECT_EQ(d["values"]["tag"], Typed("String", "FT-101"));
  const Json& flow = d["variables"]["MEASVARVOLFLOW"];
  // The unit is compared with its "|en|" language prefix, as the server wrote it.
  EXPECT_EQ(flow["unit"], "|en|m³/h");
  // Lookups are [name, number] pairs compared in this exact order.
  EXPECT_EQ(flow["lookups"], Json::parse(R"([["HMISTATELOCKING", 0], ["SYSUNITVOLFLOW", 0]])"));
  // With the default current output assignment, the first dynamic variable refers to the volume
  // flow collection. The next test sets the assignment to 7 and expects a null ref instead.
  EXPECT_EQ(d["arrays"]["dynamic_variables"]["elements"][0]["ref"]["name"],
            "volumeflow_collection");

  // Only what the server wrote appears: a universal item sets no validity and no unit.
  const Json& tag = d["variables"]["tag"];
  EXPECT_FALSE(tag.contains("validity"));
  EXPECT_FALSE(tag.contains("unit"));
  EXPECT_FALSE(tag.contains("diagnostics"));
  // fromTrue and fromFalse hold the rule's result when the item starts valid and when it starts
  // invalid. For tag, the two differ.
  EXPECT_EQ(tag["validityCall"], Json::parse(R"({"fromTrue": true, "fromFalse": false})"));
  // The type code and the "new" flag are compared as reported, without interpretation here.
  EXPECT_EQ(tag["type"]["code"], 8);
  EXPECT_EQ(tag["type"]["new"], false);
}

TEST(DdhostDescribe, HostValuesComeFromValuesFileThenSet) {
  // Each JSON kind maps to a host type: integer 7 to Long, 128.5 to Double, null to Empty, and a
  // "TYPE:VALUE" string to that type, as "Byte:0" gives Byte 0.
  TempFile file(R"({"CURROUTPASSIGN": 7, "SYSPARAOPTIONS": 128.5, "tag": "String:A:B",
                    "message": null, "CURROUTPSPAN": "Byte:0"})");
  // The --set options apply after the file: the file's tag is replaced by "FT 2", "empty" gives an
  // Empty value, and a bare 1.5 becomes a Double.
  Json d =
      Describe({"--values", file.path(), "--set", "tag=FT 2", "--set", "HMISTATELOCKING=Integer:3",
                "--set", "descriptor=empty", "--set", "CURROUTPTIMECONST=1.5"});
  const Json& v = d["values"];
  EXPECT_EQ(v["CURROUTPASSIGN"], Typed("Long", 7));
  EXPECT_EQ(v["SYSPARAOPTIONS"], Typed("Double", 128.5));
  EXPECT_EQ(v["tag"], Typed("String", "FT 2"));  // --set wins over the file
  // Empty carries no "value" key, so the whole object is compared.
  const Json empty = Json::parse(R"({"type": "Empty"})");
  EXPECT_EQ(v["message"], empty);
  EXPECT_EQ(v["descriptor"], empty);
  EXPECT_EQ(v["CURROUTPSPAN"], Typed("Byte", 0));
  EXPECT_EQ(v["HMISTATELOCKING"], Typed("Integer", 3));
  EXPECT_EQ(v["CURROUTPTIMECONST"], Typed("Double", 1.5));

  // The server saw them: 128.5 is not the option, 7 selects no transmitter variable.
  EXPECT_EQ(d["variables"]["PULSEFREQOUTPOPERATIONMODE"]["validity"], false);
  EXPECT_EQ(d["variables"]["SYSPARAOPTIONS"]["validity"], true);  // administrator access
  // CURROUTPASSIGN=7 leaves the first dynamic variable without a target, so its ref is null and
  // the array reports why in its diagnostics.
  const Json& element1 = d["arrays"]["dynamic_variables"]["elements"][0];
  EXPECT_TRUE(element1["ref"].is_null());
  const std::string missing =
      "11\\\\46\\\\0101\\\\hv460101.ddl: 773, 30: reference evaluates to Nothing";
  EXPECT_EQ(d["arrays"]["dynamic_variables"]["diagnostics"], Json::array({missing}));
  // The line belongs to the array's own computation, never to an item whose computation had
  // the host compute the array.
  for (const char* section : {"variables", "commands", "menus", "arrays", "collections"}) {
    for (const auto& [name, item] : d[section].items()) {
      // The array itself is the one item allowed to carry the line.
      if (name == "dynamic_variables") continue;
      // value() yields an empty array for items without a diagnostics key, so items that report
      // nothing pass without a check.
      for (const Json& line : item.value("diagnostics", Json::array()))
        EXPECT_NE(line, missing) << name;
    }
  }

  // validityCall runs the rule on fresh objects: the rule's result whatever the preset.
  Json off = Describe({"--set", "CURROUTPASSIGN=0"});
  EXPECT_EQ(off["variables"]["CURROUTPTIMECONST"]["validity"], false);
  EXPECT_EQ(off["variables"]["CURROUTPTIMECONST"]["validityCall"],
            Json::parse(R"({"fromTrue": false, "fromFalse": false})"));
}

TEST(DdhostInput, RefusesBadInputWithOneLineNamingTheCulprit) {
  // Not JSON: a double comma before the closing brace.
  TempFile notJson("{\"tag\": \n\"x\",,}");
  TempFile unknownName(R"({"NO_SUCH_VAR": 1})");
  TempFile arrayValue(R"({"tag": [1, 2]})");
  TempFile notObject("[1]");
  // 1e400 lies beyond the range of a double, and the refusal must name the file rather than the
  // variable.
  TempFile hugeNumber(R"({"CURROUTPADJVAL": 1e400})");
  // culprit is text that the single error line must contain: the bad name, the bad value, the file
  // path or the unknown word.
  struct Case {
    std::vector<std::string> args;
    std::string culprit;
  };
  const std::vector<Case> cases = {
      {{"describe", "--set", "NO_SUCH_VAR=1"}, "NO_SUCH_VAR"},
      {{"describe", "--set", "Tga=1"}, "Tga"},
      {{"describe", "--set", "CURROUTPASSIGN=abc"}, "abc"},        // no entry text
      {{"describe", "--set", "CURROUTPTIMECONST=abc"}, "abc"},     // text for a float
      {{"describe", "--set", "CURROUTPASSIGN=1.5"}, "1.5"},        // a fraction for an enum
      {{"describe", "--set", "CURROUTPASSIGN=256"}, "256"},        // beyond its one byte
      // (a TYPE:VALUE is held as given whatever the type: tests/test_values.cpp)
      {{"describe", "--set", "tag=Text:x"}, "Text"},
      {{"describe", "--set", "CURROUTPASSIGN=Byte:256"}, "256"},
      {{"describe", "--set", "CURROUTPASSIGN=Integer:40000"}, "40000"},
      {{"describe", "--set", "CURROUTPASSIGN=Long:1.5"}, "1.5"},
      {{"describe", "--set", "SYSPARAOPTIONS=Single:1e39"}, "1e39"},
      {{"describe", "--set", "SYSPARAOPTIONS=Double:nan"}, "nan"},
      {{"describe", "--set", "TOTRST1=Boolean:maybe"}, "maybe"},
      {{"describe", "--set", "tag=Empty:x"}, "Empty:x"},
      {{"describe", "--set", "CURROUTPASSIGN"}, "CURROUTPASSIGN"},
      {{"describe", "--values", "/nonexistent/values.json"}, "/nonexistent/values.json"},
      {{"describe", "--values", notJson.path()}, notJson.path()},
      {{"describe", "--values", notObject.path()}, notObject.path()},
      {{"describe", "--values", unknownName.path()}, "NO_SUCH_VAR"},
      {{"describe", "--values", hugeNumber.path()}, hugeNumber.path()},
      {{"describe", "--values", "/dev/zero"}, "/dev/zero"},  // endless: the size limit ends it
      {{"describe", "--values", "/tmp"}, "/tmp"},
      {{"--server", "/nonexistent/libserver.so", "info"}, "/nonexistent/libserver.so"},
      {{"info", "--server", "/dev/null"}, "/dev/null"},
      {{"describe", "--values", arrayValue.path()}, "tag"},
      {{"describe", "--json", "--frobnicate"}, "--frobnicate"},
      {{"frobnicate"}, "frobnicate"},
      {{"show", "tag", "--lang", "xx"}, "xx"},
      {{"show", "no_such_item"}, "no_such_item"},
  };
  // Every refusal must exit 2, print nothing on standard output, and write exactly one line on
  // standard error that contains the culprit.
  for (const Case& c : cases) {
    std::string line;
    // The joined arguments, with a trailing space, serve only to label failures.
    for (const std::string& a : c.args) line += a + " ";
    Result r = RunDdhost(c.args);
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_EQ(r.out, "") << line;
    // Needed before the next check. On an empty string, size() - 1 wraps to npos, which find also
    // returns, so an empty error would otherwise pass it.
    ASSERT_FALSE(r.err.empty()) << line;
    // The first newline being the last character means the error is exactly one line, ending with
    // a newline.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << line << ": " << r.err;
    EXPECT_NE(r.err.find(c.culprit), std::string::npos) << line << ": " << r.err;
  }
}

TEST(DdhostInfo, ShowsTheServersIdentity) {
  Result r = RunDdhost({"info", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json info = Json::parse(r.out);
  EXPECT_EQ(info["ManufacturerName"], "Halvern");
  EXPECT_EQ(info["DeviceName"], "Sorvane / 23 / V2.00.00 ... 2.01.00");
  EXPECT_EQ(info["DeviceDescription"], "Flow (Magnetic, 2-wire)");
  EXPECT_EQ(info["ServerName"], "GDXHVS_H11460101.dll");
  // GDX_SERVER_MODULE is the module path given at build time. ServerPath must be its directory.
  EXPECT_EQ(info["ServerPath"], std::filesystem::path(GDX_SERVER_MODULE).parent_path().string());
  // The leading space is part of the reported version and is compared as is.
  EXPECT_EQ(info["LocalVersion"], " 1.4.188.39");
  EXPECT_EQ(info["ExternalHelpFile"], "");
  ASSERT_EQ(info["StdMenuEntry"].size(), 15u);  // -1 .. 13
  EXPECT_EQ(info["StdMenuEntry"]["5"], "menuObserveTrend");
  EXPECT_EQ(info["StdMenuEntry"]["-1"], "");
  EXPECT_EQ(info["ExtMenuEntry"], Json::parse(R"({"0": "", "1": ""})"));
  // Icons appear only as width, height and depth; the object has no other keys.
  EXPECT_EQ(info["ManufacturerIcon"],
            Json::parse(R"({"width": 32, "height": 32, "bitsPerPixel": 24})"));
  EXPECT_EQ(info["DeviceIcon"], Json::parse(R"({"width": 48, "height": 48, "bitsPerPixel": 24})"));
}

TEST(DdhostShow, PicksTheLanguageAndShowsValueWithUnitAndEntryText) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each must appear
  };
  // Cases using --set change the host values that show reads. SYSUNITVOLFLOW=Byte:16 turns the
  // same 42.5 into l/s. device_status 64 prints as 0x40 together with the text of that bit.
  const std::vector<Case> cases = {
      {{"show", "CURROUTPASSIGN", "--lang", "de"}, {"ZUORDNUNG STROM", "1 (VOLUME FLOW)"}},
      // No French segment and no untagged text: English.
      {{"show", "CURROUTPASSIGN", "--lang", "fr"}, {"ASSIGN CURRENT"}},
      // The help has no "|kt|" segment: its untagged default text stands in.
      {{"show", "device_flags", "--lang", "kt"}, {"debaisu sirusi", "Field Device Flags- Desc"}},
      {{"show", "transfer_function", "--lang", "fr"}, {"Fonct tr", "0 (Linéaire)"}},
      {{"show", "SYSUNITVOL", "--lang", "kt"}, {"UNIT VOLUME", "2 (m³)"}},
      {{"show", "MEASVARVOLFLOW"}, {"42.5 m³/h"}},
      {{"show", "MEASVARVOLFLOW", "--set", "SYSUNITVOLFLOW=Byte:16"}, {"42.5 l/s"}},
      {{"show", "device_status", "--set", "device_status=Byte:64"},
       {"0x40 (A modification has been made to the configuration of the field device)"}},
  };
  // Each expected text may appear anywhere in standard output. c.args[1], the item name, labels
  // failures.
  for (const Case& c : cases) {
    Result r = RunDdhost(c.args);
    ASSERT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << c.args[1] << " lacks " << line << "\n"
                                                     << r.out;
  }
}

TEST(DdhostRegister, WritesAndRemovesTheRegistrationInTheGivenStore) {
  // An empty file stands for a fresh store.
  TempFile store;
  Result reg = RunDdhost({"register", "--registry", store.path()});
  ASSERT_EQ(reg.status, 0) << reg.err;
  // register reports the registered class, and the store then holds the module's file name and the
  // data model class.
  EXPECT_NE(reg.out.find("GDXHVS_H11460101.KernelInformation"), std::string::npos) << reg.out;
  std::string stored = ReadFile(store.path());
  EXPECT_NE(stored.find(std::filesystem::path(GDX_SERVER_MODULE).filename().string()),
            std::string::npos);
  EXPECT_NE(stored.find("GDXHVS_H11460101.DDDataModel"), std::string::npos);

  // unregister removes every entry of this server. With nothing else in the store, it reports that
  // 0 values are stored.
  Result unreg = RunDdhost({"unregister", "--registry", store.path()});
  ASSERT_EQ(unreg.status, 0) << unreg.err;
  EXPECT_NE(unreg.out.find("0 values stored"), std::string::npos) << unreg.out;
  EXPECT_EQ(ReadFile(store.path()).find("GDXHVS_H11460101"), std::string::npos);
  // The store's lock file sits beside it and is not removed by TempFile.
  std::remove((store.path() + ".lock").c_str());
}

TEST(DdhostRegister, RefusesAStoreItCannotUseAndLeavesItAsItIs) {
  const std::string others = "CLSID\\\\{0000-other}\t\tAnother program\n";
  struct Case {
    std::string content;
    mode_t mode;
    std::string reason;
  };
  // Each case gives the reason the error must name: mode 0000 for not readable, 0444 for
  // read-only, and an extra line without the entry layout for malformed.
  const Case cases[] = {
      {others, 0000, "not readable"},
      {others, 0444, "read-only"},
      {others + "garbage\n", 0644, "malformed"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"register", "unregister"}) {
      // Each command gets a fresh store, so unregister also meets the original content.
      TempFile store(c.content);
      chmod(store.path().c_str(), c.mode);
      Result r = RunDdhost({command, "--registry", store.path()});
      // Permissions are restored before ReadFile, which could not open a mode-0000 file and would
      // return an empty string.
      chmod(store.path().c_str(), 0644);
      EXPECT_EQ(r.status, 2) << command << " " << c.reason;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_NE(r.err.find(store.path()), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      // A refused store must be left byte for byte as it was.
      EXPECT_EQ(ReadFile(store.path()), c.content) << command << " " << c.reason;
      std::remove((store.path() + ".lock").c_str());
    }
  }
}

TEST(DdhostResources, ReadsTheBlobFromTheLibraryFile) {
  // resources reads the embedded data straight from the module file: icon groups, a string entry
  // and the version record.
  Result r = RunDdhost({"resources", GDX_SERVER_MODULE});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"icon group 100", "32x32, 24 bits per pixel", "icon group 101", "48x48, 24 bits per pixel",
        "string 1000", "\"HALVERN\"", "file version     1.4.188.39", "product version  1.4.0.188",
        "OLESelfRegister", "\"1.04.0188\""})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  // Text that is not a library must be refused with status 2, naming the path.
  TempFile notElf("plain text, not a library");
  Result bad = RunDdhost({"resources", notElf.path()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find(notElf.path()), std::string::npos) << bad.err;
}

}  // namespace

namespace {

TEST(DdhostVersion, NamesDdhostTheModuleVersionRecordAndTheDescription) {
  Result r = RunDdhost({"--version"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind at position 0 checks that the output starts with this line.
  EXPECT_EQ(r.out.rfind("ddhost 1.4.188\n", 0), 0u) << r.out;
  // The module's version record and the description's identity each take a line of their own.
  EXPECT_NE(r.out.find(std::string("server module ") + GDX_SERVER_MODULE +
                       ": file version 1.4.188.39, product version 1.4.0.188\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("device description GDXHVS_H11460101: manufacturer 0x11, device type "
                       "0x46, device revision 1, description revision 1\n"),
            std::string::npos)
      << r.out;

  // A module that cannot be loaded turns --version into a refusal that names the path.
  Result missing = RunDdhost({"--version", "--server", "/nonexistent/module.so"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/module.so"), std::string::npos) << missing.err;

  // No arguments at all is a usage error: status 2 and one line.
  Result none = RunDdhost({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err.find('\n'), none.err.size() - 1) << none.err;
}

// Every subcommand that `ddhost --help` lists ends its own --help with examples of itself.
TEST(DdhostHelp, EverySubcommandGivesAnExample) {
  Result help = RunDdhost({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  size_t at = help.out.find("Subcommands:\n");
  ASSERT_NE(at, std::string::npos) << help.out;
  // 13 is the length of "Subcommands:\n", so parsing starts at the first listed subcommand.
  std::istringstream lines(help.out.substr(at + 13));
  std::vector<std::string> subcommands;
  // Listed subcommands are the lines indented by two spaces. The first line without that indent,
  // or the end of output, ends the list. Each line's first word is the name.
  for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    subcommands.push_back(name);
  }
  // The lower bound keeps the test from passing on an empty or truncated list.
  ASSERT_GE(subcommands.size(), 9u) << help.out;
  for (const std::string& sub : subcommands) {
    Result r = RunDdhost({sub, "--help"});
    EXPECT_EQ(r.status, 0) << sub << ": " << r.err;
    // The heading must follow a newline, so "Examples:" appearing inside a sentence does not
    // count.
    size_t examples = r.out.find("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos) << sub << ":\n" << r.out;
    // The search starts at the heading, so the example must come after it, as an indented "ddhost
    // SUB" line.
    EXPECT_NE(r.out.find("\n  ddhost " + sub, examples), std::string::npos) << sub << ":\n"
                                                                            << r.out;
  }
}

}  // namespace
