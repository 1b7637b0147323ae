// The registration store: other programs' entries are never lost, a store that cannot be used
// as it is stays untouched, concurrent changes all arrive.
#include <gdx/platform.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The stream is opened in binary mode, so the string holds the file's exact bytes and later
// comparisons against kOthers or a case's content are byte for byte, with no newline translation.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of this statement, so the file is complete
// before the caller changes its mode or the store reads it.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Only the file names go into a sorted set, so two listings compare equal whatever order the
// directory yields them in. The listing does not recurse, so a folder counts as one name.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A fresh folder holding the store "store", which GDX_REGISTRY names while the fixture lives.
class Store : public testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the pattern in place, which is why the writable buffer of
  // pattern is passed and then kept as folder_. setenv overwrites any earlier value, which matters
  // when one test calls SetUp again for each of its cases.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "gdx_registry_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ / "store";
    setenv("GDX_REGISTRY", path_.c_str(), 1);
  }
  // remove_all reports through ec instead of throwing, so TearDown can run once more after a test
  // has already called it.
  void TearDown() override {
    unsetenv("GDX_REGISTRY");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // folder_ is the temporary folder, and path_ is the store inside it that GDX_REGISTRY names.
  fs::path folder_, path_;
};

// Another program's entries as the store holds them (backslashes doubled).
constexpr const char* kOthers =
    "CLSID\\\\{0000-other}\t\tAnother program\n"
    "CLSID\\\\{0000-other}\\\\InprocServer32\t\t/opt/other/libother.so\n";

TEST_F(Store, AChangeKeepsOtherEntriesAndThePermissions) {
  WriteFile(path_, kOthers);
  // A mode of 0600 differs from the usual default for new files, so a rewrite that put a fresh
  // file in place would show up in the mode check.
  chmod(path_.c_str(), 0600);
  ASSERT_EQ(gdx::RegSetValue(L"CLSID\\{1111-ours}", L"", L"Ours"), gdx::S_OK);
  std::wstring v;
  EXPECT_EQ(gdx::RegGetValue(L"CLSID\\{0000-other}", L"", &v), gdx::S_OK);
  EXPECT_EQ(v, L"Another program");
  EXPECT_EQ(gdx::RegGetValue(L"CLSID\\{1111-ours}", L"", &v), gdx::S_OK);
  EXPECT_EQ(v, L"Ours");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_EQ(gdx::RegDeleteTree(L"CLSID\\{1111-ours}"), gdx::S_OK);
  // Byte equality with kOthers means that deleting our key left the other program's lines as they
  // were, in the same order and with the same escaping.
  EXPECT_EQ(ReadFile(path_), kOthers);
  // Nothing but the store and its lock file is left beside it.
  EXPECT_EQ(Listing(folder_), (std::set<std::string>{"store", "store.lock"}));
}

TEST_F(Store, ALinkedStoreStaysALink) {
  const fs::path target = folder_ / "real-store";
  WriteFile(target, kOthers);
  fs::create_symlink(target, path_);
  ASSERT_EQ(gdx::RegSetValue(L"CLSID\\{1111-ours}", L"", L"Ours"), gdx::S_OK);
  EXPECT_TRUE(fs::is_symlink(path_));
  // The target is read, not path_, to show that the change went through the link into the real
  // file.
  EXPECT_NE(ReadFile(target).find("Ours"), std::string::npos);
  EXPECT_NE(ReadFile(target).find("Another program"), std::string::npos);
}

TEST_F(Store, AStoreThatCannotBeUsedAsItIsIsRefusedAndLeftUnchanged) {
  struct Case {
    const char* what;
    std::string content;  // "" with folder: the store path is a folder
    mode_t mode;
    bool folder;
    std::string reason;
  };
  const Case cases[] = {
      {"unreadable", kOthers, 0000, false, "not readable"},
      {"write-only", kOthers, 0200, false, "not readable"},
      {"read-only", kOthers, 0444, false, "read-only"},
      {"malformed", std::string(kOthers) + "no tabs on this line\n", 0644, false, "line 3"},
      {"a folder", "", 0755, true, "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts in a fresh folder with a fresh store, so the mode or folder from the
    // previous case cannot affect this one.
    TearDown();
    SetUp();
    if (c.folder) {
      fs::create_directory(path_);
      WriteFile(path_ / "inside", kOthers);
    } else {
      WriteFile(path_, c.content);
    }
    chmod(path_.c_str(), c.mode);
    // The listing is taken before any operation, so the comparison at the end catches only files
    // that the failing calls created.
    const std::set<std::string> before = Listing(folder_);

    // Both operations must be refused. op 0 adds a new key, and op 1 deletes the other program's
    // existing entry.
    for (int op = 0; op < 2; ++op) {
      // The error info is cleared first, so the info checked below comes from this call alone.
      gdx::ClearErrorInfo();
      const gdx::HRESULT hr = op == 0 ? gdx::RegSetValue(L"CLSID\\{1111-ours}", L"", L"Ours")
                                      : gdx::RegDeleteTree(L"CLSID\\{0000-other}");
      EXPECT_TRUE(gdx::Failed(hr)) << op;
      gdx::ErrorInfo info;
      ASSERT_TRUE(gdx::GetErrorInfo(&info)) << op;
      EXPECT_EQ(info.code, hr);
      EXPECT_EQ(info.source, L"registry");
      const std::string text = gdx::ToUtf8(info.description);
      EXPECT_NE(text.find(path_.string()), std::string::npos) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    // Readable modes are restored before the contents are checked, so the test itself can read the
    // file, or list and read the folder's "inside".
    chmod(path_.c_str(), c.folder ? 0755 : 0644);
    if (c.folder) {
      EXPECT_EQ(ReadFile(path_ / "inside"), kOthers);
    } else {
      EXPECT_EQ(ReadFile(path_), c.content);
    }
    // No temporary file is left behind (a lock file may be).
    std::set<std::string> after = Listing(folder_);
    after.erase("store.lock");
    EXPECT_EQ(after, before);
  }
}

// Four forked processes each add 25 distinct keys to the same store. Afterwards all 4 × 25 = 100
// keys, and the other program's entry, must be readable.
TEST_F(Store, ConcurrentChangesAllArrive) {
  constexpr int kWriters = 4, kValues = 25;
  WriteFile(path_, kOthers);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);  // a stuck writer ends rather than hangs the test
      int failures = 0;
      for (int i = 0; i < kValues; ++i)
        if (gdx::Failed(gdx::RegSetValue(
                L"Writer" + std::to_wstring(w) + L"\\" + std::to_wstring(i), L"", L"v")))
          ++failures;
      // _exit ends the child without running the parent's test teardown or exit handlers. Its
      // status is 1 if any write failed.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by its alarm signal did not exit normally, so WIFEXITED fails and this check
    // reports it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int found = 0;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i) {
      std::wstring v;
      if (gdx::RegGetValue(L"Writer" + std::to_wstring(w) + L"\\" + std::to_wstring(i), L"", &v) ==
          gdx::S_OK)
        ++found;
    }
  EXPECT_EQ(found, kWriters * kValues);
  std::wstring v;
  EXPECT_EQ(gdx::RegGetValue(L"CLSID\\{0000-other}", L"", &v), gdx::S_OK);
}

}  // namespace
