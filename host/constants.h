// The integers that cross the host interfaces (host.h), named: item kinds, type codes, handling
// indexes, class flags, menu-entry qualifiers, command codes and the fixed arguments that go
// with lists. Where the meaning of an index is the host's own, the comment says which items the
// device server marks with it.
#pragma once

#include <cstdint>

namespace host {

// ItemRef::Kind.
enum ItemKind : int32_t {
  kVariableKind = 0,
  kCommandKind = 1,
  kMenuKind = 2,
  kEditDisplayKind = 3,
  kMethodKind = 4,
  kRelationKind = 5,
  kItemArrayKind = 8,
  kCollectionKind = 9,
};

// VariableType::TypeCode, and what VariableType::Size counts for each.
enum TypeCode : int32_t {
  kFloatType = 0,          // Size not set
  kSignedType = 2,         // Size in bytes
  kUnsignedType = 3,       // Size in bytes
  kEnumeratedType = 4,     // Size in bytes; EnumValueBound and AddEnumEntry
  kBitEnumeratedType = 5,  // Size in bytes; BitValueBound and AddBitEnumEntry
  kIndexType = 6,          // Size in bytes; IndexedArray and ValidIndexes
  kAsciiType = 7,          // Size in characters
  kPackedAsciiType = 8,    // Size in characters
  kDateType = 11,          // Size in bytes
};

// Variable::Handling indexes.
inline constexpr int32_t kHandlingWrite = 0;  // the value may be written to the device
inline constexpr int32_t kHandlingRead = 1;   // the value may be read from the device

// VariableClass::Flag indexes (0 to 12). The server clears all 13, then sets the item's own.
inline constexpr int32_t kVariableClassFlagCount = 13;
inline constexpr int32_t kClassDevice = 2;            // the device's own parameters
inline constexpr int32_t kClassTransferFunction = 4;  // transfer_function
inline constexpr int32_t kClassHart = 7;              // HART identity and status items
inline constexpr int32_t kClassDeviceInfo = 8;        // tag, message, date, revisions and the like
inline constexpr int32_t kClassDynamic = 9;           // values that change continuously
inline constexpr int32_t kClassStatus = 10;           // response_code, comm_status, device_status
inline constexpr int32_t kClassLocal = 12;            // items the device itself does not hold

// MethodClass::Flag indexes (0 to 10). The server clears all 11, then sets one.
inline constexpr int32_t kMethodClassFlagCount = 11;
inline constexpr int32_t kMethodClassHeader = 0;  // header_status_update
inline constexpr int32_t kMethodClassDevice = 8;  // the device's procedures and value checks
inline constexpr int32_t kMethodClassConfig = 9;  // __GDX__ResetCCFMethod

// The two integers passed with every action list (Variable::Set...Actions); their meaning is
// the host's.
inline constexpr int32_t kActionListArgA = 1;
inline constexpr int32_t kActionListArgB = 0;

// MenuItem::Qualifier indexes, and the two integers passed with MenuItemList::Add (the host's).
inline constexpr int32_t kQualifierReadOnly = 0;      // shown without offering to edit it here
inline constexpr int32_t kQualifierDisplayValue = 1;  // shown with its current value
inline constexpr int32_t kMenuEntryArgA = 0;
inline constexpr int32_t kMenuEntryArgB = 0;

// Command::Operation.
inline constexpr int32_t kReadOperation = 0;
inline constexpr int32_t kWriteOperation = 1;
inline constexpr int32_t kCommandOperation = 2;

// DataItem::Kind, and DataItemList::Add's first argument.
inline constexpr int32_t kConstantItem = 0;   // ConstantValue: one byte
inline constexpr int32_t kReferenceItem = 1;  // Reference: a variable, as wide as its type
inline constexpr int32_t kAddBefore = 1;      // insert in front of the items already listed

// ResponseCode::Type.
inline constexpr int32_t kSuccessResponse = 0;
inline constexpr int32_t kWarningResponse = 2;
inline constexpr int32_t kDataEntryError = 3;
inline constexpr int32_t kModeError = 4;
inline constexpr int32_t kOtherError = 6;

// MethodServices: the status handling action every method body sets before it talks to the
// device (failures do not end the method), and the mask of the two mask-taking operations.
inline constexpr int32_t kHandlingActionContinue = 0;
inline constexpr int32_t kAllStatusBits = 255;

}  // namespace host
