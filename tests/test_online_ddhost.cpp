// ddhost write, upload, download and diff against the simulated flowmeter, run as subprocesses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/ddhost_run.h"

namespace {

using Json = nlohmann::json;

using Outcome = ddhosttest::Ran;

// Builds a scratch path in the gtest temporary directory from the process id and a name, so
// separate test processes never share a file; each test removes its own files at the end.
std::string Temp(const std::string& name) {
  return testing::TempDir() + "ddhost_online_" + std::to_string(getpid()) + "_" + name;
}

// Reads the whole file in binary mode, so the check for a leaked digit string sees the exact bytes
// written; a file that cannot be opened inserts nothing and yields an empty string, which the JSON
// parse below then rejects.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Passes the whole command as one line to the shared runner; the write test relies on its quoted
// 'MASS FLOW' arriving as one value, since it expects status 0 and the new assignment.
Outcome Ddhost(const std::string& args) {
  return ddhosttest::RunDdhostLine(args);
}

// Counts newline characters only, so a last line without '\n' is not counted; the upload test uses
// it to require exactly one line on stderr.
size_t Lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(DdhostOnline, WritePrintsWhatChangedWithUnits) {
  // Two items written in one call; the expected output shows that a unit change also alters how a
  // dependent value is displayed: the 20mA value keeps its number 100 but is printed in the new
  // unit.
  const Outcome r = Ddhost("write SYSUNITVOLFLOW=17 CURROUTPASSIGN='MASS FLOW'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("UNIT VOLUME FLOW (SYSUNITVOLFLOW): 10 (m³/h) \u2192 17 (l/m)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("VALUE 20mA (CURROUTPASSIGNEDVAL20MA): 100 m³/h \u2192 100 l/m"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ASSIGN CURRENT (CURROUTPASSIGN): 1 (VOLUME FLOW) \u2192 2 (MASS FLOW)"),
            std::string::npos)
      << r.out;
}

// Every refusal must be the whole of stderr, a single line ending in '\n'; status 2 is for input
// rejected before anything is written, status 1 for a value the simulated device refuses after the
// --response option scripts its answer.
TEST(DdhostOnline, WriteRefusalsAreOneLineWithTheirStatus) {
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"write CURROUTPTIMECONST=400", 2, "ddhost: CURROUTPTIMECONST: 400 is above the maximum 100"},
      {"write NOSUCHITEM=1", 2, "ddhost: unknown variable 'NOSUCHITEM'"},
      {"write CURROUTPTIMECONST", 2, "ddhost: 'CURROUTPTIMECONST' is not NAME=VALUE"},
      {"write HMIDAMPING=3 --response 175=7", 1,
       "ddhost: HMIDAMPING: the device refused the value, response code 7: In write protect mode"},
      {"write HMIACCESSCODE=123456", 2, "ddhost: HMIACCESSCODE: **** is above the maximum 9999"},
  };
  for (const auto& c : cases) {
    const Outcome r = Ddhost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.args;
    // Checked for every case, including the access-code one, where the rejected value must appear
    // only as ****.
    EXPECT_EQ(r.err.find("123456"), std::string::npos);
  }
}

TEST(DdhostOnline, UploadFileDownloadAndDiff) {
  // a holds an upload from a modified simulator, b one from the unmodified simulator, and bad is
  // used for files that must be rejected.
  const std::string a = Temp("a.json"), b = Temp("b.json"), bad = Temp("bad.json");
  // The --device-set options change the simulator before reading, and the --response option makes
  // one read answer with a response code, which the file records as "refused": 6 under
  // final_assembly_number.
  Outcome r = Ddhost("upload --quiet --out " + a +
                     " --device-set tag=FT-202 --device-set SYSUNITVOLFLOW=17"
                     " --device-set HMIPRIVATECODE=Single:8642 --response 16=6");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.err), 1u) << r.err;  // the summary, no progress bar off a terminal
  const Json j = Json::parse(Slurp(a), nullptr, false);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["format"], "ddhost-config/1");
  EXPECT_EQ(j["device"]["deviceType"], 70);
  EXPECT_EQ(j["device"]["tag"], "FT-202");
  EXPECT_EQ(j["values"]["SYSUNITVOLFLOW"], (Json{{"type", "Byte"}, {"value", 17}}));
  EXPECT_EQ(j["values"]["final_assembly_number"]["refused"], 6);
  // Neither code is stored in the file, and the private code's digits appear nowhere in it.
  EXPECT_FALSE(j["values"].contains("HMIACCESSCODE"));
  EXPECT_FALSE(j["values"].contains("HMIPRIVATECODE"));
  EXPECT_EQ(Slurp(a).find("8642"), std::string::npos);

  ASSERT_EQ(Ddhost("upload --quiet --out " + b).status, 0);
  // diff exits 0 for equal inputs and 1 for differing ones, printing each difference with the same
  // arrow format as write.
  r = Ddhost("diff " + a + " " + a);
  EXPECT_EQ(r.status, 0) << r.err;
  r = Ddhost("diff " + b + " " + a);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("UNIT VOLUME FLOW (SYSUNITVOLFLOW): 10 (m³/h) \u2192 17 (l/m)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("(refused, response code 6)"), std::string::npos) << r.out;
  // b came from the unmodified simulator, so comparing it against the live device finds nothing.
  r = Ddhost("diff " + b + " device --quiet");
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // A file holding only the format key, a second file that does not exist, and a download of the
  // bare file must all exit with status 2.
  std::ofstream(bad) << "{\"format\": \"ddhost-config/1\"}";
  for (const std::string& args :
       {"diff " + bad + " " + a, "diff " + a + " " + Temp("none"), "download " + bad})
    EXPECT_EQ(Ddhost(args).status, 2) << args;

  // The dry run lists the differing items, sends nothing and names the refusals.
  r = Ddhost("download " + a + " --dry-run --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("would write  UNIT VOLUME FLOW (SYSUNITVOLFLOW)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("configuration changed flag clear"), std::string::npos) << r.out;
  // The scripted refusal stops the download: status 1, the unwritten item reported on stdout and
  // the stop on stderr.
  r = Ddhost("download " + a + " --quiet --response 175=7");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("not written"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("download stopped"), std::string::npos) << r.err;
  // Another device type is refused.
  Json other = j;
  // Only deviceType differs from a, yet the download is refused with status 2 and the message
  // names the manufacturer and type found in the file.
  other["device"]["deviceType"] = 71;
  std::ofstream(bad) << other.dump();
  r = Ddhost("download " + bad + " --quiet");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the file is for manufacturer 17, device type 71"), std::string::npos);
  for (const std::string& f : {a, b, bad}) std::remove(f.c_str());
}

}  // namespace
