// What ddhost's online views send to the device, counted from --trace: each transaction once,
// only what is shown, dynamic values only when a comparison asks for them, command 0 once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/ddhost_run.h"

namespace {

// The requests of a trace file (their PDUs in hex and the command: "02 80 00 00 82  (command 0)"),
// in order.
std::vector<std::string> Requests(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("host -> device") == std::string::npos) continue;
    const size_t p = line.find(" preambles  ");
    const size_t c = line.find("  (command ");
    const size_t e = line.find(')', c);
    if (p != std::string::npos && c != std::string::npos && e != std::string::npos)
      out.push_back(line.substr(p + 12, e + 1 - p - 12));
  }
  return out;
}

// Runs ddhost with a trace; the requests it sent. `status` -1: 0 or 1 (diff: equal or not).
std::vector<std::string> Traced(std::vector<std::string> args, int status = 0) {
  const std::string trace =
      testing::TempDir() + "ddhost_budget_" + std::to_string(getpid()) + ".trace";
  args.insert(args.begin(), {"--trace", trace});
  const ddhosttest::Ran r = ddhosttest::RunDdhost(args);
  if (status < 0) {
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
  } else {
    EXPECT_EQ(r.status, status) << r.err;
  }
  std::vector<std::string> requests = Requests(trace);
  std::remove(trace.c_str());
  return requests;
}

size_t Repeats(const std::vector<std::string>& requests) {
  return requests.size() - std::set<std::string>(requests.begin(), requests.end()).size();
}

TEST(DdhostBudget, OnlineViewsSendEachTransactionOnceAndOnlyForWhatTheyShow) {
  const std::vector<std::string> upload = Traced({"upload", "--quiet"});
  ASSERT_GT(upload.size(), 100u);
  EXPECT_EQ(Repeats(upload), 0u);

  // The whole online tree: no request twice, and fewer than reading everything (the items its
  // conditions hide, and the invalid ones, are not read).
  const std::vector<std::string> menu = Traced({"menu", "root_menu", "--device", "sim"});
  EXPECT_EQ(Repeats(menu), 0u);
  EXPECT_LT(menu.size(), upload.size());
  std::printf("menu --device root_menu: %zu requests; upload: %zu\n", menu.size(), upload.size());

  // One variable: what it depends on and itself, a handful.
  const std::vector<std::string> show = Traced({"show", "HMIDAMPING", "--device", "sim"});
  EXPECT_EQ(Repeats(show), 0u);
  EXPECT_LT(show.size(), 10u);
}

TEST(DdhostBudget, DiffReadsDynamicValuesOnlyWhenAskedFor) {
  const std::string file =
      testing::TempDir() + "ddhost_budget_" + std::to_string(getpid()) + ".json";
  ASSERT_EQ(ddhosttest::RunDdhost({"upload", "--quiet", "--out", file}).status, 0);
  const std::vector<std::string> without = Traced({"diff", file, "device", "--quiet"}, -1);
  const std::vector<std::string> with = Traced({"diff", file, "device", "--quiet", "--dynamic"}, -1);
  EXPECT_LT(without.size(), with.size());
  EXPECT_EQ(Repeats(without), 0u);
  std::printf("diff: %zu requests; with --dynamic: %zu\n", without.size(), with.size());
  std::remove(file.c_str());
}

// The poll that finds the device is the session's identity read: no command sends command 0
// again, whichever address it would use.
TEST(DdhostBudget, CommandZeroIsSentOncePerSession) {
  const std::string file =
      testing::TempDir() + "ddhost_budget_zero_" + std::to_string(getpid()) + ".json";
  ASSERT_EQ(ddhosttest::RunDdhost({"upload", "--quiet", "--out", file}).status, 0);
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"upload", "--quiet"}, 0},
      {{"download", file, "--dry-run", "--quiet"}, 0},
      {{"download", file, "--quiet"}, 0},
      {{"diff", file, "device", "--quiet"}, -1},
      {{"menu", "root_menu", "--device", "sim"}, 0},
      {{"show", "manufacturer_id", "--device", "sim"}, 0},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> requests = Traced(c.args, c.status);
    const auto zeros = std::count_if(requests.begin(), requests.end(), [](const std::string& r) {
      return r.ends_with("(command 0)");
    });
    EXPECT_EQ(zeros, 1) << c.args[0] << ": " << requests.size() << " requests";
  }
  std::remove(file.c_str());
}

}  // namespace
