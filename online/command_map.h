// Which command and transaction read and write each variable, derived from the command
// definitions the server computes: a variable that a read command's reply carries is read with
// it, a variable that a write command's request carries is written with it, either directly
// or as the element of an item array that the transaction's index variable selects.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostrt/hostrt.h"

namespace online {

// One way to reach a variable on the device.
struct Route {
  int command = -1;  // -1: none
  int transaction = 0;
  std::wstring indexVariable;  // set when the variable is the element the index selects
  int16_t index = 0;           // the index value that selects it
  bool exists() const { return command >= 0; }
  bool indexed() const { return !indexVariable.empty(); }
  friend bool operator==(const Route&, const Route&) = default;
};

class CommandMap {
 public:
  // Has every registered command computed once (indexed transactions also the index
  // variable's item array) and derives the routes.
  explicit CommandMap(hostrt::Host& host);

  // The first read (write) command in command-list order that carries the variable.
  const Route& ReadRoute(std::wstring_view variable) const;
  const Route& WriteRoute(std::wstring_view variable) const;
  // Every variable some read command carries, in registration order.
  const std::vector<std::wstring>& Readable() const { return readable_; }
  // The variables that one read of `route` brings back (all data items of a plain transaction;
  // the one element of an indexed one).
  std::vector<std::wstring> CarriedBy(const Route& route) const;
  // The registered name of command `number`, "" when there is none.
  std::wstring CommandName(int number) const;
  // The description's text of a response code of a command (MultiLanguageText), "" if none.
  std::wstring ResponseText(int command, int code) const;
  // Data items of a write transaction's request besides the element (sent along with it).
  std::vector<std::wstring> SentWith(const Route& route) const;

 private:
  struct Transaction {
    int command = 0;
    int number = 0;
    int operation = 0;
    std::wstring indexVariable;
    std::vector<std::wstring> request, reply;  // plain data items (no status, index or info)
  };
  static const Route kNone;

  std::vector<Transaction> transactions_;
  std::map<std::wstring, Route, std::less<>> read_, write_;
  std::vector<std::wstring> readable_;
  std::map<int, std::wstring> names_;
  std::map<std::pair<int, int>, std::wstring> responseTexts_;
};

}  // namespace online
