// ddhost's use of the plant's store: the store the command line names (--store PATH, else
// $GDX_STORE, else the default path), the audit trail a station reports its edits to, the
// versions uploads leave, and `store:TAG[@VERSION]` wherever a configuration file is taken.
// The Windows build has no store: nothing is recorded there, and the commands that only read
// the store answer that they are Linux only.
#pragma once

#include <memory>
#include <string>

#include "online/audit.h"
#include "online/configuration.h"

namespace store {
class Store;
}

namespace ddhost {

// --store PATH: the store of this process from now on (sets GDX_STORE).
void UseStore(const std::string& path);
// The store, opened (created on first use); refuses (status 2) one that cannot be opened as a
// store. nullptr on Windows.
std::shared_ptr<store::Store> OpenStore();
// What a station's device session reports its edits to: the store, with the device's URI and
// the operating system's user; `source` is cli or web. nullptr on Windows.
std::shared_ptr<online::AuditSink> AuditTo(const std::shared_ptr<store::Store>& store,
                                           const std::string& uri, const std::string& source);
// Stores an uploaded configuration as the device's next version; its number (0: no store).
int StoreVersion(store::Store* store, const online::Configuration& config, const std::string& uri);

// Whether a configuration source names a stored version: "store:TAG", "store:TAG@VERSION"
// (TAG a tag or a unique id).
bool IsStoreSource(const std::string& source);
// The stored version a source names (the latest without @VERSION); refuses (status 2) an
// unknown or ambiguous device, a version there is none of, or a malformed source.
online::Configuration StoredConfiguration(const std::string& source);

// ddhost history TAG: the device's versions and its audit trail; --json prints ddhost-history/1.
int RunHistory(const std::string& key, bool json);

}  // namespace ddhost
