// Reading and writing the user's files: bounded reads of regular files only, whole-or-nothing
// writes that never follow a link, and outside JSON with bounded nesting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "errors/error.h"
#include "files/files.h"
#include "text/json.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ddfiles-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an earlier run left under the same name, so each test starts with an empty
    // directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Reads in binary mode and answers the whole file, so contents can be compared byte for byte,
  // including contents with no trailing newline.
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
};

// Runs f and answers the kind of the errors::Error it throws. When f throws nothing the test is
// marked failed, even where the caller expects kFailed, so a missing error is never taken for the
// expected one.
errors::Kind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return errors::Kind::kFailed;
}

TEST_F(FilesTest, ReadsRegularFilesOnlyAndStopsAtTheBound) {
  const std::string small = Path("small.json");
  files::WriteAtomically(small, "{\"a\": 1}");
  EXPECT_EQ(files::ReadBounded(small, "values file", 100), "{\"a\": 1}");
  fs::create_symlink(small, Path("link.json"));
  // A link to a regular file is read through; what counts is the file the path finally names.
  EXPECT_EQ(files::ReadBounded(Path("link.json"), "values file", 100), "{\"a\": 1}");

  // /dev/zero is a character device with no end, so reading it up to the bound would succeed; it
  // must be refused for not being a regular file instead.
  fs::create_symlink("/dev/zero", Path("zero.json"));
  ASSERT_EQ(::mkfifo(Path("fifo.json").c_str(), 0600), 0);
  // A link to a device, a FIFO, a directory and a missing path: each must be refused as bad input,
  // with a message quoting the caller's label and the path, such as values file '<dir>/fifo.json'.
  for (const std::string& bad : {Path("zero.json"), Path("fifo.json"), dir_.string(),
                                 Path("missing.json")}) {
    SCOPED_TRACE(bad);
    try {
      files::ReadBounded(bad, "values file", 1 << 20);
      ADD_FAILURE() << "read";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.kind(), errors::Kind::kBadInput);
      EXPECT_NE(e.message().find("values file '" + bad + "'"), std::string::npos) << e.message();
    }
  }
  // The file holds 8 bytes and the bound is 3, so it is refused as bad input rather than cut
  // short.
  EXPECT_EQ(KindOf([&] { files::ReadBounded(small, "values file", 3); }), errors::Kind::kBadInput);
}

TEST_F(FilesTest, WritesReplaceWholeAndNeverFollowALink) {
  const std::string target = Path("secret-target");
  files::WriteAtomically(target, "keep");
  const std::string out = Path("state.json");
  fs::create_symlink(target, out);
  files::WriteAtomically(out, "new state");
  EXPECT_EQ(Content(target), "keep");  // the link was replaced, its target untouched
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(Content(out), "new state");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // With no mode argument, the new file gets 0600, even though it replaced a link.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A write that cannot happen leaves what was there, and no temporary behind.
  EXPECT_EQ(KindOf([&] { files::WriteAtomically(Path("no/such/folder/f"), "x"); }),
            errors::Kind::kFailed);
  files::WriteAtomically(Path("public.json"), "p", 0644);
  ASSERT_EQ(::stat(Path("public.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Temporaries left behind by any of the writes would show up in this count.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3u);  // secret-target, state.json, public.json and nothing else
}

TEST(OutsideJson, NestingIsBoundedAndErrorsNameTheSourceAndMember) {
  // This is valid JSON 100000 levels deep. It must be refused against the nesting bound, not
  // followed level by level.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  const std::string nested = "{\"a\": " + deep + ", \"b\": 1}";
  try {
    text::ParseJson(nested, "the request body");
    ADD_FAILURE() << "parsed";
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.kind(), errors::Kind::kBadInput);
    // rfind(..., 0) == 0 checks that the message starts with the source label given to ParseJson.
    EXPECT_EQ(e.message().rfind("the request body: nested deeper than", 0), 0u) << e.message();
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(text::ParseJson("{\"s\": \"" + std::string(1000, '[') + "\\\"\"}", "f")["s"].get<std::string>().size(),
            1001u);

  // Both ids are numbers far outside 0..255, small is inside it, and tag is a number where a
  // string is asked for.
  const auto doc = text::ParseJson(
      R"({"device": {"manufacturerId": 4294967313, "deviceId": 1e30, "small": 17, "tag": 5}})",
      "config.json");
  // A dotted path into doc and the whole message expected. A missing member and a path through a
  // non-object each get their own wording.
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"device.manufacturerId", "config.json: device.manufacturerId is not a whole number from 0 to 255"},
      {"device.deviceId", "config.json: device.deviceId is not a whole number from 0 to 255"},
      {"device.missing", "config.json: device.missing is missing"},
      {"device.small.x", "config.json: device.small is not an object"},
  };
  for (const Case& c : cases) {
    try {
      // The source label and the bounds 0 and 255 are quoted in every refusal listed above.
      text::IntegerIn(doc, c.path, "config.json", 0, 255);
      ADD_FAILURE() << c.path;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  EXPECT_EQ(text::IntegerIn(doc, "device.small", "config.json", 0, 255), 17);
  EXPECT_THROW(text::String(doc, "device.tag", "config.json"), errors::Error);
  // Truncated JSON is bad input too.
  EXPECT_EQ(KindOf([] { text::ParseJson("{\"a\": ", "x"); }), errors::Kind::kBadInput);
}

}  // namespace
