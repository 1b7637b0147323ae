// The plant's store: an embedded SQLite database with the devices seen (where and when), every
// uploaded configuration as a numbered version per device, and the audit trail of online edits.
// The schema is versioned (table meta) and described in docs/store.md.
//
//   store::Store plant(store::DefaultPath());          // created on first use
//   plant.AddVersion(config, {.uri = uri}, "cli", user);
//   for (const store::Version& v : plant.Versions(device.id)) ...
//
// Every change of several rows is one transaction, so a process killed mid-write leaves either
// all of it or none. A file that is not a store of ours, or of a newer schema, is refused and
// left as it is; nothing is ever recreated over it. A Store may be shared by threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "online/audit.h"
#include "online/configuration.h"

namespace store {

class Database;

inline constexpr int kSchemaVersion = 1;

// Where a device was reached.
struct Where {
  std::string gateway;  // the URI of the gateway or device the user named
  std::string path;     // the sub-device behind the gateway; "" for a device reached directly
  std::string uri;      // the device's own URI
};

struct DeviceRecord {
  int64_t id = 0;
  online::Identity identity;
  Where where;  // where it was seen last
  std::string firstSeen, lastSeen;
  std::string UniqueId() const;  // online::UniqueId: "11 46 10 10 13"
};

struct Version {
  int number = 0;
  std::string time;    // the upload's (UTC, ISO 8601)
  std::string source;  // cli, web or fleet
  std::string user;
  std::string config;  // the ddhost-config/1 text
};

struct AuditRecord {
  std::string time, user, source;  // source: cli, web or fleet
  std::string operation;           // write or download
  std::string item;
  std::string requested, before, after;  // TYPE:TEXT; "****" for a secret
  std::string outcome;                   // online::OutcomeWord
  int responseCode = 0;
  std::string reason;
};

// Who makes a change, as the store records it.
struct Actor {
  std::string user;    // the operating system's user
  std::string source;  // cli, web or fleet
};

// $GDX_STORE, else $XDG_DATA_HOME/ddhost/plant.db, else ~/.local/share/ddhost/plant.db.
std::string DefaultPath();
// The operating system's user running this process.
std::string CurrentUser();

class Store {
 public:
  // Opens the store at `path`, creating it (mode 0600, and for the default path its folders)
  // when there is no file. Throws errors::Kind::kBadInput naming the file for anything that
  // cannot be opened as a store of this or an older schema (which it migrates).
  explicit Store(const std::string& path);
  ~Store();

  const std::string& path() const { return path_; }

  // The device seen now at `where`: added, or its identity and place brought up to date.
  int64_t Seen(const online::Identity& identity, const Where& where);
  // A new version of the device's configuration (the device seen at its date): its number.
  int AddVersion(const online::Configuration& config, const Where& where, const Actor& actor);
  // An online edit of the device at `where`.
  void AddAudit(const online::AuditEntry& entry, const Where& where, const Actor& actor);

  // Devices whose tag is `key` (any case) or whose unique id is `key` (hex, blanks optional).
  std::vector<DeviceRecord> FindDevices(const std::string& key);
  std::vector<Version> Versions(int64_t device);
  // Version `number` of the device; 0: the latest. Nothing when there is none.
  std::optional<Version> GetVersion(int64_t device, int number);
  std::vector<AuditRecord> Audit(int64_t device);

 private:
  void Open();
  int64_t SeenLocked(const online::Identity& identity, const Where& where, const std::string& time);

  std::string path_;
  std::unique_ptr<Database> db_;
  std::mutex mutex_;
};

// The audit sink that records a station's edits in the store.
class Recorder : public online::AuditSink {
 public:
  Recorder(std::shared_ptr<Store> store, Where where, Actor actor)
      : store_(std::move(store)), where_(std::move(where)), actor_(std::move(actor)) {}
  void Record(const online::AuditEntry& entry) override;

 private:
  std::shared_ptr<Store> store_;
  Where where_;
  Actor actor_;
};

}  // namespace store
