// A thin hold on SQLite: one connection and its prepared statements, every failure thrown as
// errors::Error naming the database file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace store {

class Statement;

class Database {
 public:
  // Opens `path` for reading and writing (`create`: creating it when missing). Throws kBadInput
  // naming the file when it cannot be opened.
  Database(const std::string& path, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs statements without results; throws `kind` naming the file and SQLite's reason.
  void Exec(std::string_view sql, errors::Kind kind = errors::Kind::kFailed);
  [[noreturn]] void Throw(errors::Kind kind, const std::string& what) const;
  sqlite3* handle() { return db_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// One prepared statement; bind by position from 1, step, read columns from 0.
class Statement {
 public:
  Statement(Database& db, std::string_view sql, errors::Kind kind = errors::Kind::kFailed);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view value);
  // True while a row is there; false when done. Throws on an error.
  bool Step();
  int64_t Int(int column) const;
  std::string Text(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  errors::Kind kind_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless Commit() ran.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace store
