// The plant's store: opening (or creating) the database, its schema and migrations, and the
// rows of devices, versions and audit entries.
#include "store/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "store/sqlite.h"
#include "text/text.h"
#include "text/value.h"

namespace store {

namespace {

// Written to meta under the key application when the store is created, and compared with that row
// on every open to tell our stores from other programs' SQLite files.
constexpr const char* kApplication = "ddhost plant store";

// Migration k brings a store of schema k-1 to schema k (k from 1); each runs in one transaction
// with the schema number it reaches.
constexpr const char* kMigrations[] = {
    // 1: devices, configuration versions, audit trail.
    R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE devices (
  id INTEGER PRIMARY KEY,
  manufacturer INTEGER NOT NULL, device_type INTEGER NOT NULL, device_id INTEGER NOT NULL,
  tag TEXT NOT NULL,
  device_revision INTEGER NOT NULL, universal_revision INTEGER NOT NULL,
  software_revision INTEGER NOT NULL, hardware_revision INTEGER NOT NULL,
  gateway TEXT NOT NULL, path TEXT NOT NULL, uri TEXT NOT NULL,
  first_seen TEXT NOT NULL, last_seen TEXT NOT NULL,
  UNIQUE (manufacturer, device_type, device_id));
CREATE INDEX devices_tag ON devices (tag COLLATE NOCASE);
CREATE TABLE versions (
  id INTEGER PRIMARY KEY,
  device INTEGER NOT NULL REFERENCES devices (id),
  number INTEGER NOT NULL,
  time TEXT NOT NULL, source TEXT NOT NULL, user TEXT NOT NULL,
  config TEXT NOT NULL,
  UNIQUE (device, number));
CREATE TABLE audit (
  id INTEGER PRIMARY KEY,
  time TEXT NOT NULL, user TEXT NOT NULL, source TEXT NOT NULL,
  device INTEGER NOT NULL REFERENCES devices (id),
  operation TEXT NOT NULL, item TEXT NOT NULL,
  requested TEXT NOT NULL, before TEXT NOT NULL, after TEXT NOT NULL,
  outcome TEXT NOT NULL, response_code INTEGER NOT NULL, reason TEXT NOT NULL);
CREATE INDEX audit_device ON audit (device, id);
)sql",
};

// Every refusal throws kBadInput with the file's path at the front of the message.
[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  errors::Throw(errors::Kind::kBadInput, "store " + path + ": " + why);
}

// An unset variable and an empty one both come back as the empty string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Each source is used only when non-empty; when HOME is empty, the password database entry of the
// real user id supplies the home folder.
std::string DefaultPath() {
  if (std::string p = Env("GDX_STORE"); !p.empty()) return p;
  if (std::string d = Env("XDG_DATA_HOME"); !d.empty()) return d + "/ddhost/plant.db";
  std::string home = Env("HOME");
  if (home.empty())
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  return home + "/.local/share/ddhost/plant.db";
}

// Prefers the name of the effective user id, then $USER, and last of all text such as "uid 1000".
std::string CurrentUser() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  if (std::string u = Env("USER"); !u.empty()) return u;
  return "uid " + std::to_string(::geteuid());
}

std::string DeviceRecord::UniqueId() const { return online::UniqueId(identity); }

Store::Store(const std::string& path) : path_(path) {
  struct stat st {};
  // An existing path must be a regular file this process can both read and write.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) Refuse(path, "not a regular file");
    if (::access(path.c_str(), R_OK | W_OK) != 0)
      Refuse(path, std::string("cannot open it: ") + std::strerror(errno));
  } else if (errno == ENOENT) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Only a folder that does not exist is created, and chmod narrows just the last folder of the
    // path to its owner; if creating it fails, the open below fails and the path is refused.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
      std::filesystem::create_directories(folder, ec);
      if (!ec) ::chmod(folder.c_str(), 0700);
    }
    // O_EXCL with mode 0600 creates an empty file only its owner can read; EEXIST is accepted
    // because another process may have created the file since the stat above.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      Refuse(path, std::string("cannot create it: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
  } else {
    Refuse(path, std::string("cannot open it: ") + std::strerror(errno));
  }
  // The database is opened only once the file exists; Open then checks its content and migrates
  // it.
  db_ = std::make_unique<Database>(path, false);
  Open();
}

Store::~Store() = default;

void Store::Open() {
  Database& db = *db_;
  int tables = 0;
  try {
    // Reading sqlite_master is the first real read of the file, so a file that is not a SQLite
    // database fails here and is refused, not overwritten.
    Statement count(db, "SELECT count(*) FROM sqlite_master", errors::Kind::kBadInput);
    count.Step();
    tables = static_cast<int>(count.Int(0));
  } catch (const errors::Error&) {
    Refuse(path_, "not a SQLite database (" + std::string(sqlite3_errmsg(db.handle())) + ")");
  }
  int schema = 0;
  if (tables > 0) {
    // Tables without our meta row: another program's database, left alone.
    if (sqlite3_table_column_metadata(db.handle(), nullptr, "meta", "value", nullptr, nullptr,
                                      nullptr, nullptr, nullptr) != SQLITE_OK)
      Refuse(path_, "not a ddhost plant store (a database of another program)");
    // A meta table alone is not enough: its application row must hold exactly kApplication.
    Statement app(db, "SELECT value FROM meta WHERE key = 'application'", errors::Kind::kBadInput);
    if (!app.Step() || app.Text(0) != kApplication)
      Refuse(path_, "not a ddhost plant store (a database of another program)");
    Statement version(db, "SELECT value FROM meta WHERE key = 'schema'", errors::Kind::kBadInput);
    // A missing schema row gives 0, and atoi gives 0 for text that is not a number, so both are
    // refused by the next check.
    schema = version.Step() ? std::atoi(version.Text(0).c_str()) : 0;
    if (schema < 1) Refuse(path_, "its schema version is missing");
    if (schema > kSchemaVersion)
      Refuse(path_, "its schema version " + std::to_string(schema) +
                        " is newer than this ddhost's (" + std::to_string(kSchemaVersion) + ")");
  }
  // A new file, or an empty database (no tables at all, nothing to lose), becomes the store.
  {
    Statement wal(db, "PRAGMA journal_mode = WAL", errors::Kind::kBadInput);
    if (!wal.Step() || wal.Text(0) != "wal") Refuse(path_, "cannot use a write-ahead log");
  }
  // SQLite keeps foreign key enforcement per connection, so it is turned on at every open rather
  // than stored in the file.
  db.Exec("PRAGMA foreign_keys = ON", errors::Kind::kBadInput);
  // Runs the migrations after the stored schema, in order: with kSchemaVersion 1, a new store
  // (schema 0) runs migration 1 alone and a store at schema 1 runs none.
  for (int next = schema + 1; next <= kSchemaVersion; ++next) {
    Transaction t(db);
    db.Exec(kMigrations[next - 1]);
    // The application row goes in only with migration 1, which creates the meta table; any later
    // step only replaces the schema row.
    if (next == 1)
      Statement(db, "INSERT INTO meta (key, value) VALUES ('application', ?)")
          .Bind(1, kApplication)
          .Step();
    Statement(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', ?)")
        .Bind(1, std::to_string(next))
        .Step();
    t.Commit();
  }
}

// Adds or updates the row keyed by manufacturer, device type and device id and returns its id;
// every caller holds mutex_ and has a transaction open.
int64_t Store::SeenLocked(const online::Identity& id, const Where& where, const std::string& time) {
  // ?12 fills both first_seen and last_seen for a new row; on conflict first_seen is kept and
  // max() keeps the greater of the two time texts, so recording an older configuration date leaves
  // a later sighting in place.
  Statement s(*db_, R"sql(
INSERT INTO devices (manufacturer, device_type, device_id, tag, device_revision,
                     universal_revision, software_revision, hardware_revision, gateway, path, uri,
                     first_seen, last_seen)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)
ON CONFLICT (manufacturer, device_type, device_id) DO UPDATE SET
  tag = excluded.tag, device_revision = excluded.device_revision,
  universal_revision = excluded.universal_revision,
  software_revision = excluded.software_revision, hardware_revision = excluded.hardware_revision,
  gateway = excluded.gateway, path = excluded.path, uri = excluded.uri,
  last_seen = max(last_seen, excluded.last_seen)
RETURNING id)sql");
  s.Bind(1, id.manufacturerId)
      .Bind(2, id.deviceType)
      .Bind(3, id.deviceId)
      .Bind(4, text::Utf8(id.tag))
      .Bind(5, id.deviceRevision)
      .Bind(6, id.universalRevision)
      .Bind(7, id.softwareRevision)
      .Bind(8, id.hardwareRevision)
      .Bind(9, where.gateway)
      .Bind(10, where.path)
      .Bind(11, where.uri)
      .Bind(12, time);
  // RETURNING yields the id on the first step, whether the row was inserted or updated.
  if (!s.Step()) db_->Throw(errors::Kind::kFailed, "recording a device");
  const int64_t device = s.Int(0);
  // Steps the statement to its end so that it finishes before the transaction commits.
  while (s.Step()) {
  }
  return device;
}

int64_t Store::Seen(const online::Identity& identity, const Where& where) {
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  // The device is seen at the current UTC time, unlike AddVersion, which uses the configuration's
  // own date.
  const int64_t id = SeenLocked(identity, where, online::NowUtc());
  t.Commit();
  return id;
}

int Store::AddVersion(const online::Configuration& config, const Where& where,
                      const Actor& actor) {
  // The configuration is serialized before the lock is taken, so other threads are not held up by
  // it.
  const std::string json = online::ToJson(config);
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  // The device row, the number lookup and the insert share one transaction under the mutex, so two
  // uploads from this process cannot draw the same number.
  const int64_t device = SeenLocked(config.identity, where, config.date);
  // Numbers run per device from 1: a device with versions 1 and 2 gets 3, and one with none gets
  // 1, since coalesce turns the empty max into 0.
  Statement next(*db_, "SELECT coalesce(max(number), 0) + 1 FROM versions WHERE device = ?");
  next.Bind(1, device).Step();
  const int number = static_cast<int>(next.Int(0));
  Statement(*db_,
            "INSERT INTO versions (device, number, time, source, user, config) "
            "VALUES (?, ?, ?, ?, ?, ?)")
      .Bind(1, device)
      .Bind(2, number)
      .Bind(3, config.date)
      .Bind(4, actor.source)
      .Bind(5, actor.user)
      .Bind(6, json)
      .Step();
  t.Commit();
  return number;
}

void Store::AddAudit(const online::AuditEntry& e, const Where& where, const Actor& actor) {
  // For a secret variable, the requested, before and after values are all stored as text::kMasked.
  const auto shown = [&](const gdx::Variant& v) {
    return text::IsSecretVariable(e.variable) ? std::string(text::kMasked) : text::VariantText(v);
  };
  // One timestamp serves both the device's last sighting and the audit entry.
  const std::string now = online::NowUtc();
  std::lock_guard lock(mutex_);
  Transaction t(*db_);
  const int64_t device = SeenLocked(e.device, where, now);
  Statement(*db_, R"sql(
INSERT INTO audit (time, user, source, device, operation, item, requested, before, after,
                   outcome, response_code, reason)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))sql")
      .Bind(1, now)
      .Bind(2, actor.user)
      .Bind(3, actor.source)
      .Bind(4, device)
      .Bind(5, e.operation)
      .Bind(6, text::Utf8(e.variable))
      .Bind(7, shown(e.requested))
      .Bind(8, shown(e.before))
      .Bind(9, shown(e.after))
      .Bind(10, online::OutcomeWord(e.outcome))
      .Bind(11, e.responseCode)
      .Bind(12, e.reason)
      .Step();
  t.Commit();
}

std::vector<DeviceRecord> Store::FindDevices(const std::string& key) {
  // Blanks are dropped and letters upper-cased, so "11 46 10 10 13" becomes "1146101013"; exactly
  // ten hex digits make an id: manufacturer 0x11 (17), device type 0x46 (70), device id 0x101013
  // (1052691).
  std::string hex;
  for (char c : key)
    if (c != ' ') hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool isId = hex.size() == 10 && hex.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  const auto part = [&](size_t from, size_t n) {
    return static_cast<int64_t>(std::stoll(hex.substr(from, n), nullptr, 16));
  };
  std::lock_guard lock(mutex_);
  Statement s(*db_, R"sql(
SELECT id, manufacturer, device_type, device_id, tag, device_revision, universal_revision,
       software_revision, hardware_revision, gateway, path, uri, first_seen, last_seen
FROM devices
WHERE tag = ?1 COLLATE NOCASE OR (manufacturer = ?2 AND device_type = ?3 AND device_id = ?4)
ORDER BY id)sql");
  // The tag is compared with the key as given, blanks included; a key that is not an id binds -1
  // to all three id parts.
  s.Bind(1, key).Bind(2, isId ? part(0, 2) : -1).Bind(3, isId ? part(2, 2) : -1);
  s.Bind(4, isId ? part(4, 6) : -1);
  std::vector<DeviceRecord> out;
  while (s.Step()) {
    DeviceRecord d;
    d.id = s.Int(0);
    d.identity.manufacturerId = static_cast<int>(s.Int(1));
    d.identity.deviceType = static_cast<int>(s.Int(2));
    d.identity.deviceId = s.Int(3);
    d.identity.tag = text::Wide(s.Text(4));
    d.identity.deviceRevision = static_cast<int>(s.Int(5));
    d.identity.universalRevision = static_cast<int>(s.Int(6));
    d.identity.softwareRevision = static_cast<int>(s.Int(7));
    d.identity.hardwareRevision = static_cast<int>(s.Int(8));
    // Columns 9 to 11 fill Where in its declared order: gateway, path, uri.
    d.where = {s.Text(9), s.Text(10), s.Text(11)};
    d.firstSeen = s.Text(12);
    d.lastSeen = s.Text(13);
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<Version> Store::Versions(int64_t device) {
  std::lock_guard lock(mutex_);
  Statement s(*db_,
              "SELECT number, time, source, user FROM versions WHERE device = ? ORDER BY number");
  // The list leaves config empty; GetVersion reads a version's configuration text.
  s.Bind(1, device);
  std::vector<Version> out;
  while (s.Step()) out.push_back({static_cast<int>(s.Int(0)), s.Text(1), s.Text(2), s.Text(3), ""});
  return out;
}

std::optional<Version> Store::GetVersion(int64_t device, int number) {
  std::lock_guard lock(mutex_);
  // A positive number selects that version, and 0 selects the highest. A negative number matches
  // neither query, since ?2 = 0 is false, so GetVersion(d, -1) gives nothing.
  Statement s(*db_, number > 0 ? "SELECT number, time, source, user, config FROM versions "
                                 "WHERE device = ?1 AND number = ?2"
                               : "SELECT number, time, source, user, config FROM versions "
                                 "WHERE device = ?1 AND ?2 = 0 ORDER BY number DESC LIMIT 1");
  s.Bind(1, device).Bind(2, number);
  if (!s.Step()) return std::nullopt;
  return Version{static_cast<int>(s.Int(0)), s.Text(1), s.Text(2), s.Text(3), s.Text(4)};
}

std::vector<AuditRecord> Store::Audit(int64_t device) {
  std::lock_guard lock(mutex_);
  // Entries come back ordered by id, which the audit_device index on (device, id) covers.
  Statement s(*db_, R"sql(
SELECT time, user, source, operation, item, requested, before, after, outcome, response_code,
       reason
FROM audit WHERE device = ? ORDER BY id)sql");
  s.Bind(1, device);
  std::vector<AuditRecord> out;
  while (s.Step())
    out.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6),
                   s.Text(7), s.Text(8), static_cast<int>(s.Int(9)), s.Text(10)});
  return out;
}

// Each entry is its own transaction through AddAudit, with the place and actor fixed when the
// Recorder was made.
void Recorder::Record(const online::AuditEntry& entry) { store_->AddAudit(entry, where_, actor_); }

}  // namespace store
