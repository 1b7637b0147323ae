// The example host of examples/ against the built module: what it prints is what the server
// computes, and it leaves the module free to unload.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

TEST(ExampleHost, PrintsOneItemForTwoHostValuesAndReleasesTheModule) {
  FILE* pipe = popen(GDX_PRINT_ITEM " 2>&1", "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  const int status = pclose(pipe);
  ASSERT_EQ(status, 0) << out;
  const std::string assigned =
      "CURROUTPTIMECONST with CURROUTPASSIGN = 1\n"
      "  label     |en|TIME CONSTANT|de|ZEITKONSTANTE\n"
      "  valid     yes\n"
      "  class     2 (device)\n"
      "  handling  read write\n"
      "  unit      |en|s\n"
      "  type      0 (float), display 7.6f, edit 7.6f, range 0 .. 100\n"
      "  lookups   CURROUTPASSIGN\n";
  EXPECT_NE(out.find(assigned), std::string::npos) << out;
  const size_t off = out.find("CURROUTPTIMECONST with CURROUTPASSIGN = 0\n");
  ASSERT_NE(off, std::string::npos) << out;
  EXPECT_NE(out.find("  valid     no\n", off), std::string::npos) << out;
  EXPECT_NE(out.find("  handling  read write\n", off), std::string::npos) << out;
}

}  // namespace
