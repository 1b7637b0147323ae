// A date through every front end that takes one: `ddhost write`, `--set` and `--values`, a
// configuration file downloaded, and the web view's edit API. Each takes both forms the value
// check takes (DD/MM/YYYY and YYYY-MM-DD), shows it as DD/MM/YYYY and writes the same three
// bytes to the device (29, 2, 2024 - 1900 = 124: "1D 02 7C" in the trace of command 18).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ddhost_run.h"
#include "web/tests/web_fixture.h"

namespace {

using webtest::Json;

// A file name in /tmp, removed when the test ends.
class TempFile {
 public:
  explicit TempFile(const char* suffix) {
    char name[] = "/tmp/ddhost_dates_XXXXXX";
    ::close(::mkstemp(name));
    std::remove(name);
    path_ = std::string(name) + suffix;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  void Write(const std::string& text) const { std::ofstream(path_) << text; }

 private:
  std::string path_;
};

// The data bytes of the command 18 requests in a --trace file, each as the trace shows it.
std::vector<std::string> Command18Requests(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream in(ddhosttest::ReadAll(trace));
  for (std::string line; std::getline(in, line);)
    if (line.find("(command 18)") != std::string::npos) out.push_back(line);
  return out;
}

// The date bytes 29/02/2024 sit just before the check byte of the request.
bool CarriesLeapDay(const std::string& line) {
  const size_t end = line.find("  (command 18)");
  return end != std::string::npos && end >= 11 && line.substr(end - 11, 9) == "1D 02 7C ";
}

const char* const kForms[] = {"2024-02-29", "29/02/2024", "29/2/2024"};

TEST(Dates, EveryFrontEndTakesBothFormsAndWritesTheSameBytes) {
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    // ddhost write.
    {
      TempFile trace(".trace");
      const ddhosttest::Ran r =
          ddhosttest::RunDdhost({"write", "--trace", trace.path(), std::string("date=") + form});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("\u2192 29/02/2024"), std::string::npos) << r.out;
      const std::vector<std::string> lines = Command18Requests(trace.path());
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(CarriesLeapDay(lines.front())) << lines.front();
    }
    // --set and --values: the host keeps and shows the date as DD/MM/YYYY.
    {
      const ddhosttest::Ran set =
          ddhosttest::RunDdhost({"show", "date", "--json", "--set", std::string("date=") + form});
      EXPECT_EQ(set.status, 0) << set.err;
      EXPECT_EQ(Json::parse(set.out)["value"]["value"], "29/02/2024") << set.out;
      TempFile values(".json");
      values.Write(Json{{"date", form}}.dump());
      const ddhosttest::Ran file =
          ddhosttest::RunDdhost({"show", "date", "--json", "--values", values.path()});
      EXPECT_EQ(file.status, 0) << file.err;
      EXPECT_EQ(Json::parse(file.out)["value"]["value"], "29/02/2024") << file.out;
    }
    // A configuration file downloaded.
    {
      TempFile config(".json"), trace(".trace");
      ASSERT_EQ(ddhosttest::RunDdhost({"upload", "--quiet", "--out", config.path()}).status, 0);
      Json c = Json::parse(ddhosttest::ReadAll(config.path()));
      c["values"]["date"]["value"] = form;
      config.Write(c.dump());
      const ddhosttest::Ran r =
          ddhosttest::RunDdhost({"download", config.path(), "--quiet", "--trace", trace.path()});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      const std::vector<std::string> lines = Command18Requests(trace.path());
      ASSERT_FALSE(lines.empty()) << r.out;
      EXPECT_TRUE(CarriesLeapDay(lines.front())) << lines.front();
    }
  }
}

TEST(Dates, TheWebViewsEditTakesBothFormsAndWritesTheSameBytes) {
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    TempFile trace(".trace");
    web::ServeOptions o = webtest::Served::Options();
    o.device.trace = trace.path();
    webtest::Served s(std::in_place, o);
    httplib::Client c = s.Client();
    const webtest::BrowserSession b = webtest::OpenSession(c);
    webtest::PostJson(c, "/api/write", {{"name", "date"}, {"value", form}}, b.headers);
    EXPECT_EQ(webtest::GetJson(c, "/api/variables?names=date")["date"]["value"], "29/02/2024");
    const std::vector<std::string> lines = Command18Requests(trace.path());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(CarriesLeapDay(lines.front())) << lines.front();
  }
}

}  // namespace
