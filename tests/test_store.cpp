// The plant's store: its schema and versions, what it refuses to open, a writer killed in the
// middle, and the audit trail the device session reports to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "online/configuration.h"
#include "online/download.h"
#include "online/host_values.h"
#include "online/server_host.h"
#include "station/station.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "tests/ddhost_run.h"

namespace {

// Every program of this test binary, and every ddhost it starts, keeps its store in a folder
// of its own: nothing here touches the user's home.
struct StoreOfThisProgram {
  // A namespace-scope object runs before main, so GDX_STORE points at the fresh folder for this
  // process and any child that inherits its environment. If mkdtemp fails, nothing is set and the
  // destructor removes nothing.
  StoreOfThisProgram() {
    char folder[] = "/tmp/ddhost_test_store_XXXXXX";
    if (::mkdtemp(folder)) {
      dir = folder;
      ::setenv("GDX_STORE", (dir + "/plant.db").c_str(), 1);
    }
  }
  ~StoreOfThisProgram() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
} const storeOfThisProgram;

std::string Slurp(const std::string& path) { return ddhosttest::ReadAll(path); }

// One HTTP/1.1 request to 127.0.0.1:port (the connection closed after it): the whole answer,
// head and body; "" when it cannot be sent. Reads are bounded by a 30 s timeout.
std::string Http(int port, const std::string& request) {
  // SO_RCVTIMEO bounds each recv. The loop reads until the server closes the connection, an error
  // occurs or the timeout expires. A failed connect or short send leaves the answer empty, and
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval t{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

// The value of a header of an HTTP answer ("" when absent).
std::string Header(const std::string& answer, const std::string& name) {
  // Searching for CRLF before the name skips the status line and matches only whole header names,
  // case-sensitively, taking the first one found. For "Set-Cookie" (10 characters), the value
  // starts at at + 14, past the CRLF, the name and ": ", and runs to the next CRLF.
  const size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/ddhost_store_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    // Only the folder is created here; the store file appears when a Store first opens path_.
    path_ = dir_ + "/plant.db";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Values V0 to V199 hold damping + i, so V0 equals damping itself; apart from deviceId and tag
  // the identity is fixed.
  static online::Configuration Config(const std::wstring& tag, int64_t deviceId, double damping) {
    online::Configuration c;
    c.identity = {17, 70, 1, 5, 2, 1, deviceId, tag};
    c.date = online::NowUtc();
    for (int i = 0; i < 200; ++i)
      c.values.emplace_back(L"V" + std::to_wstring(i), gdx::Variant::FromDouble(damping + i));
    return c;
  }

  std::string dir_, path_;
};

TEST_F(StoreTest, NumbersVersionsPerDeviceAndFindsDevicesByTagOrUniqueId) {
  {
    store::Store s(path_);
    const store::Where where{"hart-ip://gw", "", "hart-ip://gw"};
    // Version numbers count per device: FT-102's first version is 1 even though FT-101 already has
    // one, and FT-101's second is 2.
    EXPECT_EQ(s.AddVersion(Config(L"FT-101", 0x101013, 1), where, {"ann", "cli"}), 1);
    EXPECT_EQ(s.AddVersion(Config(L"FT-102", 0x000002, 1), where, {"ann", "fleet"}), 1);
    EXPECT_EQ(s.AddVersion(Config(L"FT-101", 0x101013, 2), where, {"bob", "fleet"}), 2);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The store file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  store::Store again(path_);  // reopened: the same rows
  // The same device must be found by its tag in either case and by its unique id in two spellings.
  for (const char* key : {"FT-101", "ft-101", "11 46 10 10 13", "114610101 3"}) {
    SCOPED_TRACE(key);
    const auto found = again.FindDevices(key);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].UniqueId(), "11 46 10 10 13");
    const auto versions = again.Versions(found[0].id);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[1].user, "bob");
    EXPECT_EQ(versions[1].source, "fleet");
    // Number 0 asks for the latest version, here 2, and number 3 yields an empty optional.
    const std::optional<store::Version> latest = again.GetVersion(found[0].id, 0);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->number, 2);
    std::string why;
    const auto c = online::FromJson(latest->config, &why);
    ASSERT_TRUE(c) << why;
    EXPECT_EQ(c->values.size(), 200u);
    // V0 of version 2 holds damping 2 + 0.
    EXPECT_EQ(c->values[0].second, gdx::Variant::FromDouble(2));
    EXPECT_FALSE(again.GetVersion(found[0].id, 3));
  }
  EXPECT_TRUE(again.FindDevices("FT-999").empty());

  // The raw database must be in WAL journal mode, and its meta table must record the schema
  // version this build writes.
  store::Database db(path_, false);
  store::Statement mode(db, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  EXPECT_EQ(mode.Text(0), "wal");
  store::Statement schema(db, "SELECT value FROM meta WHERE key = 'schema'");
  ASSERT_TRUE(schema.Step());
  EXPECT_EQ(schema.Text(0), std::to_string(store::kSchemaVersion));
}

TEST_F(StoreTest, RefusesWhatIsNotItsOwnAndLeavesItAsItWas) {
  const auto sqlite = [&](const std::string& file, const char* sql) {
    store::Database db(file, true);
    db.Exec(sql);
  };
  const std::string text = dir_ + "/text.db", other = dir_ + "/other.db",
                    newer = dir_ + "/newer.db", folder = dir_ + "/folder.db";
  std::ofstream(text) << "not a database at all, but long enough to look like a header....\n";
  sqlite(other.c_str(), "CREATE TABLE meta (key TEXT, value TEXT); INSERT INTO meta VALUES "
                        "('application', 'someone else')");
  { store::Store s(newer); }
  sqlite(newer.c_str(), "UPDATE meta SET value = '99' WHERE key = 'schema'");
  std::filesystem::create_directory(folder);
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {text, "not a SQLite database"},
      {other, "not a ddhost plant store"},
      {newer, "schema version 99 is newer"},
      {folder, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A directory has no contents to compare, so only regular files are checked for being left
    // unchanged.
    const bool file = std::filesystem::is_regular_file(c.path);
    const std::string before = file ? Slurp(c.path) : "";
    try {
      store::Store s(c.path);
      ADD_FAILURE() << "opened";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.kind(), errors::Kind::kBadInput);
      EXPECT_NE(e.message().find(c.path), std::string::npos) << e.message();
      EXPECT_NE(e.message().find(c.why), std::string::npos) << e.message();
      // The error must be one line that names both the path and the reason.
      EXPECT_EQ(e.message().find('\n'), std::string::npos);
    }
    if (file) {
      EXPECT_EQ(Slurp(c.path), before);
    }
  }
}

// A writer killed with SIGKILL in the middle of its versions: the store opens, passes SQLite's
// integrity check and holds every version it has whole, numbered without a gap.
TEST_F(StoreTest, AWriterKilledMidWriteLeavesWholeVersionsOnly) {
  { store::Store s(path_); }
  // alarm(60) ends the child even if the parent never kills it. _exit skips static destructors, so
  // the child does not remove the folder that StoreOfThisProgram shares with the parent, and gtest
  // does not run its own teardown there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    try {
      store::Store s(path_);
      // i % 3 spreads the writes over three devices, FT-0 to FT-2, each with device id 0, 1 or 2.
      for (int i = 0; i < 100000; ++i)
        s.AddVersion(Config(L"FT-" + std::to_wstring(i % 3), i % 3, i), {"gw", "", "gw"},
                     {"child", "fleet"});
    } catch (...) {
    }
    ::_exit(0);
  }
  // Kill it once it has written a few versions (bounded wait).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int64_t written = 0;
  // The parent polls count(*) every 20 ms through its own connection and ignores errors raised
  // while the writer holds a lock. It stops at 20 versions or after 30 s.
  while (written < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
      store::Database db(path_, false);
      store::Statement n(db, "SELECT count(*) FROM versions");
      if (n.Step()) written = n.Int(0);
    } catch (const errors::Error&) {
    }
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A normal exit would mean the writer finished before the kill, so no interrupted write was
  // tested.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
  ASSERT_GE(written, 20);

  // The store must reopen after the kill, with the interrupted writer's log left behind.
  store::Store s(path_);
  {
    store::Database db(path_, false);
    store::Statement check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.Text(0), "ok");
  }
  int versions = 0;
  for (int d = 0; d < 3; ++d) {
    const auto found = s.FindDevices("FT-" + std::to_string(d));
    ASSERT_EQ(found.size(), 1u);
    const auto list = s.Versions(found[0].id);
    for (size_t i = 0; i < list.size(); ++i) {
      // Numbers must run 1, 2, 3 and so on without a gap, and each stored configuration must parse
      // back with all 200 values.
      ASSERT_EQ(list[i].number, static_cast<int>(i + 1));
      const auto v = s.GetVersion(found[0].id, list[i].number);
      std::string why;
      const auto c = online::FromJson(v->config, &why);
      ASSERT_TRUE(c) << why;
      EXPECT_EQ(c->values.size(), 200u);
    }
    versions += static_cast<int>(list.size());
  }
  // The count read before the kill is only a lower bound, since the writer went on until the
  // signal arrived.
  EXPECT_GE(versions, written);
}

// The device session reports every edit but a dry run, a download's items as such, secrets
// masked; the store records them with the station's user and source.
TEST_F(StoreTest, TheDeviceSessionReportsEditsToTheAuditTrail) {
  auto plant = std::make_shared<store::Store>(path_);
  online::ServerHost server({}, online::DefaultDevice());
  server.Init();
  station::Options options;
  // The recorder ties every audit entry to this plant, the sim location and the user and source
  // given here.
  options.audit = std::make_shared<store::Recorder>(plant, store::Where{"sim", "", "sim"},
                                                    store::Actor{"ann", "web"});
  station::Device end(options, online::DefaultDevice());
  station::Station st(server.host(), end, "en");
  online::DeviceSession& device = st.device();

  EXPECT_EQ(device.Write(L"CURROUTPTIMECONST", gdx::Variant::FromSingle(3)).outcome,
            online::Edit::kWritten);
  EXPECT_EQ(device.Write(L"CURROUTPTIMECONST", gdx::Variant::FromSingle(400)).outcome,
            online::Edit::kRefusedByCheck);
  // The third argument makes this a dry run: it reports kWritten but must leave no audit entry.
  EXPECT_EQ(device.Write(L"CURROUTPTIMECONST", gdx::Variant::FromSingle(5), true).outcome,
            online::Edit::kWritten);  // a dry run: not recorded
  // The device is uploaded and the upload is edited to 7, so the download has exactly one changed
  // item to report.
  online::Configuration file = online::FromUpload(server.host(), device.ReadAll(), "2026-12-13T00:00:00Z");
  for (auto& [name, value] : file.values)
    if (name == L"CURROUTPTIMECONST") value = gdx::Variant::FromSingle(7);
  const online::Download d = online::Run(device, file, {});
  ASSERT_TRUE(d.ok()) << d.refusal << d.stopped;
  EXPECT_EQ(device.Write(L"HMIACCESSCODE", gdx::Variant::FromLong(4711)).outcome,
            online::Edit::kWritten);

  const auto found = plant->FindDevices(text::Utf8(online::IdentityOf(server.host()).tag));
  ASSERT_EQ(found.size(), 1u);
  const auto audit = plant->Audit(found[0].id);
  // Four entries, because the dry run is absent. Before and after trace the value: 1 at first, 3
  // after the write, still 3 after the refused 400, then 7 after the download.
  ASSERT_EQ(audit.size(), 4u);
  const struct {
    const char *operation, *item, *requested, *before, *after, *outcome;
  } expected[] = {
      {"write", "CURROUTPTIMECONST", "3", "1", "3", "written"},
      {"write", "CURROUTPTIMECONST", "400", "3", "3", "refused"},
      {"download", "CURROUTPTIMECONST", "7", "3", "7", "written"},
      {"write", "HMIACCESSCODE", "****", "****", "****", "written"},
  };
  for (size_t i = 0; i < audit.size(); ++i) {
    SCOPED_TRACE(i);
    const store::AuditRecord& a = audit[i];
    EXPECT_EQ(a.operation, expected[i].operation);
    EXPECT_EQ(a.item, expected[i].item);
    EXPECT_EQ(a.requested, expected[i].requested);
    EXPECT_EQ(a.before, expected[i].before);
    EXPECT_EQ(a.after, expected[i].after);
    EXPECT_EQ(a.outcome, expected[i].outcome);
    EXPECT_EQ(a.user, "ann");
    EXPECT_EQ(a.source, "web");
  }
  // The refusal reason must mention the value that was refused.
  EXPECT_NE(audit[1].reason.find("400"), std::string::npos) << audit[1].reason;
  // The secret's value is nowhere in the database or its log.
  for (const std::string& f : {path_, path_ + "-wal"})
    EXPECT_EQ(Slurp(f).find("4711"), std::string::npos) << f;
}

// ddhost with the store given: uploads leave versions, writes audit entries (and the web
// view's writes too, with source web); history shows both, and diff takes stored versions.
TEST_F(StoreTest, DdhostRecordsUploadsAndEditsAndReadsThemBack) {
  using ddhosttest::RunDdhost;
  const std::vector<std::string> store = {"--store", path_};
  // Every ddhost run gets --store appended, so all commands share this test's database.
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), store.begin(), store.end());
    return RunDdhost(args);
  };
  ASSERT_EQ(run({"upload", "--quiet", "--out", dir_ + "/a.json"}).status, 0);
  // The second upload changes a value and must report itself as version 2.
  ddhosttest::Ran r = run({"upload", "--quiet", "--out", dir_ + "/b.json",
                           "--device-set", "CURROUTPTIMECONST=3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("version 2 in the store"), std::string::npos) << r.err;
  ASSERT_EQ(run({"write", "CURROUTPTIMECONST=5"}).status, 0);

  // The web view: ddhost serve on a free port, one write through its HTTP interface.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The child sends stdout into the pipe, silences stderr and lets the system choose a port
  // through port 0. alarm(60) bounds its life if the parent fails before killing it.
  const pid_t serve = ::fork();
  if (serve == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(::open("/dev/null", O_WRONLY), 2);
    ::alarm(60);
    ::execl(GDX_DDHOST, GDX_DDHOST, "serve", "--listen", "127.0.0.1:0", "--store", path_.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string out;
  char buf[256];
  // Reads stdout until a line ending in "/" appears, the printed URL, or the pipe closes.
  for (ssize_t n; out.find("/\n") == std::string::npos && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  const size_t at = out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  const int port = std::atoi(out.c_str() + at + 17);
  // serve answers at once and reads the device beside: wait (bounded) until it is ready.
  for (int i = 0; i < 1200; ++i) {
    const std::string status =
        Http(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    if (status.find("\"phase\":\"ready\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string session =
      Http(port, "GET /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // The POST needs both the session cookie, cut at the first ';' to drop its attributes, and the
  // CSRF token from the session's JSON body.
  const std::string cookie = Header(session, "Set-Cookie");
  const std::string csrf =
      nlohmann::json::parse(session.substr(session.find("\r\n\r\n") + 4)).value("csrf", "");
  const std::string body = R"({"name": "CURROUTPTIMECONST", "value": 7})";
  const std::string written = Http(
      port, "POST /api/write HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: " +
                cookie.substr(0, cookie.find(';')) + "\r\nX-CSRF-Token: " + csrf +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
  // rfind at position 0 is a prefix test on the status line.
  EXPECT_EQ(written.rfind("HTTP/1.1 200", 0), 0u) << written;
  ::kill(serve, SIGTERM);
  ::waitpid(serve, nullptr, 0);

  // Only the two uploads create versions. The audit holds the CLI write of 5 and the web write of
  // 7, and both carry the current user.
  r = run({"history", "ft-101", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json h = nlohmann::json::parse(r.out);
  ASSERT_EQ(h["format"], "ddhost-history/1");
  ASSERT_EQ(h["devices"].size(), 1u);
  const nlohmann::json& d = h["devices"][0];
  EXPECT_EQ(d["uniqueId"], "11 46 10 10 13");
  ASSERT_EQ(d["versions"].size(), 2u);
  EXPECT_EQ(d["versions"][1]["number"], 2);
  EXPECT_EQ(d["versions"][1]["source"], "cli");
  EXPECT_EQ(d["versions"][1]["user"], store::CurrentUser());
  ASSERT_EQ(d["audit"].size(), 2u);
  EXPECT_EQ(d["audit"][0]["source"], "cli");
  EXPECT_EQ(d["audit"][0]["after"], "5");
  EXPECT_EQ(d["audit"][1]["source"], "web");
  EXPECT_EQ(d["audit"][1]["user"], store::CurrentUser());
  EXPECT_EQ(d["audit"][1]["after"], "7");

  // Stored versions wherever a configuration file is taken.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;  // in standard output (status 0 and 1) or the error line (2)
  } cases[] = {
      {{"diff", "store:FT-101@1", "store:FT-101"}, 1, "TIME CONSTANT (CURROUTPTIMECONST): 1 s \u2192 3 s"},
      {{"diff", "store:1146101013@2", dir_ + "/b.json"}, 0, "0 differences"},
      {{"diff", "store:FT-101@3", "device"}, 2, "no version 3"},
      {{"diff", "store:FT-999", "device"}, 2, "no device 'FT-999'"},
      {{"diff", "store:FT-101@0", "device"}, 2, "number from 1"},
      {{"history", "FT-999"}, 2, "no device 'FT-999'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // The error stream is checked for status 2, standard output otherwise.
    EXPECT_NE((c.status == 2 ? r.err : r.out).find(c.says), std::string::npos) << r.out << r.err;
  }
}

// A store ddhost cannot use stops the command before it talks to the device, and is left
// as it was.
TEST_F(StoreTest, DdhostRefusesAForeignStoreBeforeWriting) {
  // A plain text file stands in the store's place. Each command must exit with 2 and print nothing
  // to standard output; afterwards the file must be unchanged and no upload file may have been
  // written.
  std::ofstream(path_) << "someone else's notes\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"write", "CURROUTPTIMECONST=5"},
        std::vector<std::string>{"upload", "--out", dir_ + "/x.json"},
        std::vector<std::string>{"history", "FT-101"}}) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--store", path_});
    const ddhosttest::Ran r = ddhosttest::RunDdhost(a);
    EXPECT_EQ(r.status, 2) << args[0] << r.out << r.err;
    EXPECT_NE(r.err.find("ddhost: store " + path_ + ": not a SQLite database"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << args[0];
  }
  EXPECT_EQ(Slurp(path_), "someone else's notes\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x.json"));
}

}  // namespace
