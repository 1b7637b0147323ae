// `ddhost command`: one command definition byte by byte, run as a subprocess.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ddhost_run.h"

namespace {

using Outcome = ddhosttest::Ran;

// Runs the tool with `args` as its command line through the shared test helper; the result carries
// the exit status and the captured standard output and error text.
Outcome Ddhost(const std::string& args) {
  return ddhosttest::RunDdhostLine(args);
}

// The data rows of the output, split into their first three columns (byte, width, item).
struct Row {
  // Each field holds one whitespace-separated token, so an item column that contains spaces keeps
  // only its first word (see the "(no" row below).
  std::string bytes, width, item;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of rows field by field.
  friend bool operator==(const Row&, const Row&) = default;
};
// Printer used by gtest, so mismatching rows show as readable text.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.bytes << " " << r.width << " " << r.item << "}";
}

// Rows of one list ("Request" or "Reply") of the transaction numbered `transaction`.
std::vector<Row> Rows(const std::string& out, int transaction, const std::string& list) {
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line;
  bool inTransaction = false, inList = false;
  while (std::getline(in, line)) {
    // A line starting with "Transaction " opens a transaction; only an exact match selects it, so
    // asking for 1 does not pick up "Transaction 10".
    if (line.rfind("Transaction ", 0) == 0) {
      inTransaction = line == "Transaction " + std::to_string(transaction);
      inList = false;
    } else if (line.rfind("  ", 0) == 0 && line.rfind("    ", 0) != 0) {
      // A line indented by exactly two spaces names a list; it becomes the active list only inside
      // the wanted transaction and only when the list name followed by a colon starts the line.
      inList = inTransaction && line.rfind("  " + list + ":", 0) == 0;
    } else if (line.rfind("    ", 0) == 0 && inList) {
      // Four-space lines inside the active list are rows; only their first three tokens are read.
      std::istringstream fields(line);
      Row r;
      fields >> r.bytes >> r.width >> r.item;
      // The column header row, whose first token is "Byte", is skipped.
      if (r.bytes != "Byte") rows.push_back(r);
    } else if (line.rfind("  ", 0) != 0) {
      // Any other line, a blank one included, ends the current transaction, so no later rows are
      // collected until the wanted header appears again.
      inTransaction = inList = false;
    }
  }
  // Empty when the transaction or the list is not in the output.
  return rows;
}

TEST(DdhostCommand, UniqueIdentifierRepliesShareByteSeven) {
  // Both commands must give the same reply layout, with two items sharing byte 7.
  for (const char* name : {"read_unique_identifier", "read_unique_identifier_with_tag"}) {
    SCOPED_TRACE(name);
    Outcome r = Ddhost(std::string("command ") + name);
    // ASSERT leaves the whole test on the first failing command, showing its standard error.
    ASSERT_EQ(r.status, 0) << r.err;
    // The two status rows come first; bytes 9-11 form one 3-byte item.
    const std::vector<Row> expected = {
        {"status", "1", "response_code"},
        {"status", "1", "device_status"},
        {"0", "1", "constant"},
        {"1", "1", "manufacturer_id"},
        {"2", "1", "device_type"},
        {"3", "1", "request_preambles"},
        {"4", "1", "universal_revision"},
        {"5", "1", "transmitter_revision"},
        {"6", "1", "software_revision"},
        {"7", "1", "hardware_revision"},
        {"7", "1", "physical_signaling_code"},
        {"8", "1", "device_flags"},
        {"9-11", "3", "device_id"},
    };
    EXPECT_EQ(Rows(r.out, 0, "Reply"), expected);
    // The two masks split byte 7 between the two items that share it: bits 7-3 and bits 2-0.
    EXPECT_NE(r.out.find("0xF8 (bits 7-3)"), std::string::npos);
    EXPECT_NE(r.out.find("0x07 (bits 2-0)"), std::string::npos);
  }
}

// One invocation, the number of the transaction whose list is checked, that list's name, and its
// expected rows.
struct LayoutCase {
  const char* args;
  int transaction;
  const char* list;
  std::vector<Row> rows;
};

// Byte ranges and widths must follow the sizes of the variables each command references; with
// --set, the chosen index changes which member's row appears.
TEST(DdhostCommand, WidthsFollowTheReferencedVariables) {
  const LayoutCase kCases[] = {
      {"command write_tag_descriptor_date",
       0,
       "Request",
       {{"0-5", "6", "tag"}, {"6-17", "12", "descriptor"}, {"18-20", "3", "date"}}},
      {"command read_pv_output_info",
       0,
       "Reply",
       {{"status", "1", "response_code"},
        {"status", "1", "device_status"},
        {"0", "1", "ALARMSELECTCODEDUMMY"},
        {"1", "1", "transfer_function"},
        {"2", "1", "dummy_unit"},
        {"3-6", "4", "UPPERRANGEVALDUMMY"},
        {"7-10", "4", "LOWERRANGEVALDUMMY"},
        {"11-14", "4", "CURROUTPTIMECONST_DUMMY"},
        {"15", "1", "write_protect"},
        {"16", "1", "private_label_distributor"}}},
      {"command write_message", 0, "Request", {{"0-23", "24", "message"}}},
      {"command write_final_assembly_number",
       0,
       "Request",
       {{"0-2", "3", "final_assembly_number"}}},
      {"command read_member_of_array --set varIdx1=24687",
       1,
       "Reply",
       {{"status", "1", "response_code"},
        {"status", "1", "device_status"},
        {"0-1", "2", "varIdx1"},
        {"2", "1", "varSubIdx"},
        {"3", "1", "dummy_unit"},
        {"4-7", "4", "CURROUTPADJVAL"}}},
      {"command write_member_of_array --set varIdx30=17549",
       3,
       "Request",
       {{"0-1", "2", "varIdx30"},
        {"2", "1", "constant"},
        {"3", "1", "dummy_unit"},
        {"4-7", "4", "STATEOUTPONVAL30"}}},
  };
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.args);
    Outcome r = Ddhost(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares only the chosen list of the chosen transaction, so other output is free to vary.
    EXPECT_EQ(Rows(r.out, c.transaction, c.list), c.rows);
  }
}

TEST(DdhostCommand, UnresolvedElementShowsNoReferenceAndTheDiagnostic) {
  // With this index value the referenced element does not resolve.
  Outcome r = Ddhost("command read_member_of_array --set varIdx1=1");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = Rows(r.out, 1, "Reply");
  // Two status rows plus four data rows, the last one unresolved.
  ASSERT_EQ(rows.size(), 6u);
  // Range end and width print as "?"; the item text is cut to its first token by Rows.
  EXPECT_EQ(rows.back(), (Row{"4-?", "?", "(no"}));
  EXPECT_NE(r.out.find("varIdx1 = 1 "), std::string::npos);
  // The doubled escapes in the literal stand for two backslash characters between the path parts
  // as printed.
  EXPECT_NE(r.out.find("11\\\\46\\\\0101\\\\hv460101.ddl: 274, 27: reference evaluates to Nothing"),
            std::string::npos);
  // The reply of the next transaction keeps the same six rows.
  EXPECT_EQ(Rows(r.out, 2, "Reply").size(), 6u);
}

TEST(DdhostCommand, RefusesWhatIsNoCommand) {
  // A name that is not a command, an unknown command, and a --set of an unknown variable are all
  // refused.
  for (const char* args : {"command tag", "command no_such_command",
                           "command read_message --set no_such_variable=1"}) {
    SCOPED_TRACE(args);
    Outcome r = Ddhost(args);
    // Exit status 2, nothing on standard output, and one error line.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    ASSERT_FALSE(r.err.empty());
    // The only newline is the last character, so the message is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

}  // namespace
