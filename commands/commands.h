// The HART commands: numbers, operations, transactions, data items and response codes.
//
// One declarative entry per command. ComputeCommand reads an entry and writes the host
// operations in a fixed order: number, operation, the transactions (each with a new request
// and a new reply list), then a new response-code list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

enum class Operation : int32_t { Read = 0, Write = 1, Command = 2 };

enum class DataForm : uint8_t {
  Constant,  // one constant byte
  Variable,  // a variable, referenced by name; nothing is looked up
  Member,    // member `name` of element `element` of item array `array`, resolved at each call
  Element,   // the element of the transaction's array that its index variable selects
};

// Qualifier bits of a data item. Only the qualifiers an item has are written.
enum Qualifier : uint8_t { kIndexQualifier = 1, kInfoQualifier = 2 };

struct DataItemDef {
  DataForm form = DataForm::Variable;
  int16_t constant = 0;          // Constant
  std::wstring_view name = {};   // Variable: the variable; Member: the member name
  std::wstring_view array = {};  // Member: the item array
  int16_t element = 0;           // Member: the element index
  int32_t mask = 0;              // bits of the byte the item occupies; 0 for whole bytes
  uint8_t qualifiers = 0;
  std::wstring_view nothingLine = {};      // Member / Element: logged when nothing is found
  std::wstring_view notVariableLine = {};  // Member: logged when the member is not a variable
};

struct TransactionDef {
  int16_t number = 0;
  std::wstring_view array = {};               // the item array that Element items select into
  std::wstring_view indexVariable = {};       // the variable whose value selects the element
  std::span<const DataItemDef> request = {};  // wire order
  std::span<const DataItemDef> reply = {};    // wire order
};

struct ResponseCodeDef {
  int16_t code;
  int32_t type;  // 0 success, 2 warning, 3 data-entry error, 4 mode error, 6 other error
  Text description;
};

struct CommandDef {
  std::wstring_view name = {};
  int16_t number = 0;
  Operation operation = Operation::Read;
  std::span<const TransactionDef> transactions = {};    // ascending number
  std::span<const ResponseCodeDef> responseCodes = {};  // ascending code
};

const ItemTable<CommandDef>& CommandTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::ICommand> ComputeCommand(const CommandDef& def, host::IKernel* kernel,
                                            host::IComponentModel* cm, host::ICommand* obj);

}  // namespace dd
