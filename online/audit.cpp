// Words of the audit trail.
#include "online/audit.h"

namespace online {

const char* OutcomeWord(Edit::Outcome outcome) {
  switch (outcome) {
    case Edit::kWritten:
      return "written";
    case Edit::kRefusedByCheck:
      return "refused";
    case Edit::kRefusedByDevice:
      return "refused by the device";
    case Edit::kFailed:
      return "failed";
  }
  // Reached only when the outcome is none of the four listed cases; such a value gets an empty
  // word.
  return "";
}

}  // namespace online
