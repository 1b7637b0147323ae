// ddhost command: one command definition as the host would use it, byte by byte: each data
// item's offset and width (from the referenced variable's type and size), mask and qualifiers,
// then the response codes.
#include <cstdio>
#include <map>

#include "ddhost/ddhost.h"
#include "online/catalog.h"
#include "online/present.h"
#include "online/server_host.h"

namespace ddhost {

namespace {

// Marks widths and offsets that cannot be told. Once the running offset becomes unknown, every
// later offset prints as ?.
constexpr int kUnknown = -1;

// How a data item travels: its width in bytes (kUnknown when it cannot be told) and a word on
// its encoding.
struct Encoding {
  int width = kUnknown;
  std::string text;
};

// The wire width and encoding of a variable, from the type descriptor its computation wrote.
Encoding EncodingOf(const Json& variable) {
  // A variable without a type code gets unknown width. Sized types take the type's size, e.g. code
  // 3 with size 2 gives width 2; with no size the width stays unknown and the text says so.
  const Json type = variable.value("type", Json::object());
  if (!type.contains("code")) return {kUnknown, "(no type)"};
  const int size = type.value("size", kUnknown);
  auto sized = [&](const char* what) {
    return Encoding{size, size == kUnknown ? std::string(what) + " (no size)" : what};
  };
  // Codes not listed, such as 1 or 9, give unknown width and the raw code.
  switch (type["code"].get<int>()) {
    case 0:
      // Float is fixed at four bytes, whatever the size says.
      return {4, "float"};
    case 2:
      return sized("signed integer");
    case 3:
      return sized("unsigned integer");
    case 4:
      return sized("enumerated");
    case 5:
      return sized("bit-enumerated");
    case 6:
      return sized("index");
    case 7:
      if (size == kUnknown) return {kUnknown, "ASCII (no size)"};
      return {size, "ASCII, " + std::to_string(size) + " characters"};
    case 8:  // four characters in three bytes
      if (size == kUnknown) return {kUnknown, "packed ASCII (no size)"};
      // Three bytes per four characters, rounded up: 8 characters take (24+3)/4 = 6 bytes, and 6
      // characters take (18+3)/4 = 5.
      return {(size * 3 + 3) / 4, "packed ASCII, " + std::to_string(size) + " characters"};
    case 11:
      return {3, "date"};
  }
  return {kUnknown, "type " + type["code"].dump()};
}

// Matches the Operation enum values 0, 1 and 2.
const char* OperationName(int operation) {
  switch (operation) {
    case 0:
      return "read";
    case 1:
      return "write";
    case 2:
      return "command";
  }
  return "operation ?";
}

// Follows the type scale of ResponseCodeDef; any other value prints as the raw number.
std::string ResponseTypeName(int type) {
  switch (type) {
    case 0:
      return "success";
    case 2:
      return "warning";
    case 3:
      return "data-entry error";
    case 4:
      return "mode error";
    case 6:
      return "other error";
  }
  return "type " + std::to_string(type);
}

std::string Hex(int64_t v) {
  char s[24];
  // At least two hex digits, so a mask of 7 prints as 0x07.
  std::snprintf(s, sizeof s, "0x%02llX", static_cast<unsigned long long>(v));
  return s;
}

// "bits 7-3" for 0xF8.
std::string Bits(int64_t mask) {
  // Takes the lowest and highest set bits among the low 32. Bits in between are not checked, so
  // 0x09 prints as bits 3-0.
  int hi = -1, lo = -1;
  for (int b = 0; b < 32; ++b)
    if (mask & (int64_t{1} << b)) {
      if (lo < 0) lo = b;
      hi = b;
    }
  // A mask with no set bits gives an empty text.
  if (lo < 0) return "";
  return hi == lo ? "bit " + std::to_string(lo)
                  : "bits " + std::to_string(hi) + "-" + std::to_string(lo);
}

class CommandPrinter {
 public:
  explicit CommandPrinter(online::ServerHost& session) : session_(session) {}

  // Prints one request or reply list. Replies start with the two status bytes; data bytes are
  // counted from 0 after them.
  void PrintList(const char* title, const Json& items, bool reply) {
    // next counts data bytes only; the status items of a reply get no offset.
    std::vector<Row> rows;
    int next = 0;          // the next free data byte; kUnknown once a width is unknown
    int64_t byteMask = 0;  // bits of the current byte taken by masked items
    for (size_t i = 0; i < items.size(); ++i) {
      const Json& item = items[i];
      Row row;
      Encoding enc = Describe(item, &row);
      const int64_t mask = item.value("mask", int64_t{0});
      if (reply && i < 2) {
        row.bytes = "status";
      } else if (mask != 0) {
        // Consecutive masked items share one byte while their masks do not overlap.
        const bool shares = byteMask != 0 && (byteMask & mask) == 0;
        // A masked item joins the previous byte only if the previous item was masked and no bit
        // overlaps. With 0xF8 then 0x07, both print at one offset, while 0x07 then 0x04 start a
        // new byte.
        if (shares) {
          byteMask |= mask;
          row.bytes = Span(next == kUnknown ? kUnknown : next - 1, 1);
        } else {
          byteMask = mask;
          row.bytes = Span(next, 1);
          // A new masked byte advances next by one; a shared byte does not.
          if (next != kUnknown) ++next;
        }
        // Masked items always count as one byte wide, whatever the variable's type.
        enc.width = 1;
        row.mask = Hex(mask) + " (" + Bits(mask) + ")";
      } else {
        // A whole-byte item ends any shared byte, and an unknown width makes every later offset
        // unknown.
        byteMask = 0;
        row.bytes = Span(next, enc.width);
        next = (next == kUnknown || enc.width == kUnknown) ? kUnknown : next + enc.width;
      }
      // Status items also clear the shared byte, so a masked first data item starts a fresh byte.
      if (reply && i < 2) byteMask = 0;
      row.width = enc.width == kUnknown ? "?" : std::to_string(enc.width);
      row.encoding = enc.text;
      rows.push_back(std::move(row));
    }
    // For example, a reply of three items whose third is one byte reads "2 status bytes, 1 data
    // bytes".
    const size_t statusBytes = reply ? std::min<size_t>(items.size(), 2) : 0;
    std::string count = next == kUnknown ? "? data bytes" : std::to_string(next) + " data bytes";
    if (statusBytes) count = std::to_string(statusBytes) + " status bytes, " + count;
    if (items.empty()) count = "no data";
    std::printf("  %s: %s\n", title, count.c_str());
    if (rows.empty()) return;
    PrintRow({"Byte", "Width", "Item", "Encoding", "Mask", "Qualifiers"});
    for (const Row& r : rows) PrintRow(r);
  }

 private:
  struct Row {
    std::string bytes, width, item, encoding, mask, qualifiers;
  };

  static void PrintRow(const Row& r) {
    char line[512];
    // Columns are padded to fixed widths, and trailing spaces are trimmed so a row with empty last
    // columns ends at its last text.
    std::snprintf(line, sizeof line, "    %-7s %-5s %-34s %-30s %-16s %s", r.bytes.c_str(),
                  r.width.c_str(), r.item.c_str(), r.encoding.c_str(), r.mask.c_str(),
                  r.qualifiers.c_str());
    std::string text = line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  }

  // The range is inclusive: offset 2 with width 4 gives 2-5.
  static std::string Span(int offset, int width) {
    if (offset == kUnknown) return "?";
    if (width == kUnknown) return std::to_string(offset) + "-?";
    if (width == 1) return std::to_string(offset);
    return std::to_string(offset) + "-" + std::to_string(offset + width - 1);
  }

  // Fills the row's item and qualifier columns; answers the item's encoding.
  Encoding Describe(const Json& item, Row* row) {
    std::string q;
    auto qualifier = [&](const char* key, const char* word) {
      // Qualifiers absent from the item are left out; present but false ones print as not INDEX or
      // not INFO.
      if (!item.contains(key)) return;
      q += q.empty() ? "" : ", ";
      q += item[key].get<bool>() ? std::string(word) : "not " + std::string(word);
    };
    qualifier("isIndex", "INDEX");
    qualifier("isInfo", "INFO");
    row->qualifiers = q;

    if (item.value("kind", -1) == 0) {
      row->item = "constant " + std::to_string(item.value("constant", 0));
      return {1, "constant byte"};
    }
    const Json ref = item.value("ref", Json());
    if (!ref.is_object()) {
      row->item = "(no reference)";
      return {kUnknown, ""};
    }
    const std::string name = ref.value("name", std::string());
    row->item = name;
    if (ref.value("kind", -1) != host::kVariableKind) {
      row->item += " (kind " + std::to_string(ref.value("kind", -1)) + ")";
      return {kUnknown, "not a variable"};
    }
    // Index items show the host's current value, which selects the element the server resolved.
    if (item.value("isIndex", false)) {
      std::string value = VariantText(session_.host().GetValue(Wide(name)));
      row->item += " = " + (value.empty() ? std::string("(empty)") : value);
    }
    return EncodingOf(Variable(name));
  }

  // The referenced variable as the server computes it now (once per name).
  const Json& Variable(const std::string& name) {
    // Computes each variable once per printer, so a name used in several lists is computed a
    // single time.
    auto it = variables_.find(name);
    if (it == variables_.end())
      it = variables_.emplace(name, session_.Compute(host::kVariableKind, Wide(name))).first;
    return it->second;
  }

  online::ServerHost& session_;
  std::map<std::string, Json> variables_;
};

}  // namespace

int RunCommand(const ServerOptions& options, const ValueOptions& valueOptions,
               const std::string& query, const std::string& language) {
  ValueList values = online::ResolveValues(options, valueOptions, language);
  online::ServerHost session(options, values);
  // The session is initialised before the catalog uses it to resolve the query to a command name.
  session.Init();
  const std::string name =
      online::Catalog(session, language).Find(query, {host::kCommandKind}, "command").name;
  const std::wstring wide = Wide(name);

  // The command is computed once, and the transactions, response codes and diagnostics are all
  // read from this one result.
  const Json command = session.Compute(host::kCommandKind, wide);
  CommandPrinter printer(session);
  const Json transactions = command.value("transactions", Json::array());
  std::printf("%s: command %d, %s, %zu transaction%s\n", name.c_str(), command.value("number", -1),
              OperationName(command.value("operation", -1)), transactions.size(),
              transactions.size() == 1 ? "" : "s");
  for (const Json& t : transactions) {
    std::printf("Transaction %d\n", t.value("number", -1));
    // Requests print without status bytes; replies treat their first two items as status.
    printer.PrintList("Request", t.value("request", Json::array()), false);
    printer.PrintList("Reply", t.value("reply", Json::array()), true);
  }
  std::printf("Response codes\n");
  for (const Json& r : command.value("responseCodes", Json::array()))
    std::printf("  %3d  %-16s %s\n", r.value("code", -1),
                ResponseTypeName(r.value("type", -1)).c_str(),
                online::TextIn(r, "description", language).c_str());
  const Json diagnostics = command.value("diagnostics", Json::array());
  if (!diagnostics.empty()) {
    std::printf("Diagnostics\n");
    for (const Json& line : diagnostics) std::printf("  %s\n", line.get<std::string>().c_str());
  }
  session.Close();
  return 0;
}

}  // namespace ddhost
