// The one verdict on a device's response code: what the command's definition, as the server
// computes it, says the code is. Transfers, method runs, the device session's writes and the
// front ends all ask here; the simulated device's own list only decides what it does.
#pragma once

#include <string>

#include "hostrt/objects.h"

namespace online {

enum class ResponseClass { kSuccess, kWarning, kError };

// 0 is success; a code the command's list gives the warning type is a warning (the command was
// carried out); any other code, one the command does not define included, is an error.
ResponseClass ClassOf(const hostrt::Command* command, int code);

// The code's description (a MultiLanguageText) in the command's list; "" when it has none.
std::wstring DescriptionOf(const hostrt::Command* command, int code);

}  // namespace online
