// The thin hold on SQLite.
#include "store/sqlite.h"

namespace store {

// NOFOLLOW refuses a path that is a symlink. NOMUTEX leaves the connection to one thread at a
// time. A failed open can still allocate a handle, so it is closed here, which is harmless when
// null.
Database::Database(const std::string& path, bool create) : path_(path) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    errors::Throw(errors::Kind::kBadInput, "store " + path + ": cannot open it: " + why);
  }
  // Errors report extended result codes.
  sqlite3_extended_result_codes(db_, 1);
  // Another process (the web view, a second ddhost) may hold the write lock for a while.
  sqlite3_busy_timeout(db_, 10000);
}

Database::~Database() { sqlite3_close(db_); }

void Database::Throw(errors::Kind kind, const std::string& what) const {
  errors::Throw(kind, "store " + path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

// The copy supplies the NUL that sqlite3_exec needs. Its own message is preferred over the
// connection's and is freed with sqlite3_free.
void Database::Exec(std::string_view sql, errors::Kind kind) {
  char* message = nullptr;
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string why = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    errors::Throw(kind, "store " + path_ + ": " + why);
  }
}

Statement::Statement(Database& db, std::string_view sql, errors::Kind kind)
    : db_(db), kind_(kind) {
  // The explicit length needs no NUL. With a null tail, only the first statement in `sql` is
  // prepared.
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_,
                         nullptr) != SQLITE_OK)
    db.Throw(kind, "preparing a query");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so `value` may end right after Bind.
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Throw is noreturn, so no return follows.
  db_.Throw(kind_, "query failed");
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Text(int column) const {
  // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, read after
  // the text as SQLite requires, so embedded NULs survive.
  const auto* p = sqlite3_column_text(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
           : std::string();
}

// IMMEDIATE takes the write lock at once, waiting up to the busy timeout set at open.
Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // The ROLLBACK result is ignored so that the destructor never throws.
  if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  // done_ is set only after COMMIT succeeds, so a failed commit is rolled back by the destructor.
  db_.Exec("COMMIT");
  done_ = true;
}

}  // namespace store
