// The one verdict on a device's response code: what the command's definition, as the server
// computes it, says the code is (the protocol's class of the code where the command does not
// define it). Transfers, method runs, the device session's writes and the front ends all ask
// here.
#pragma once

#include <string>

#include "hart/response.h"
#include "hostrt/objects.h"

namespace online {

using hart::ResponseClass;

// 0 is success; a code the command's list defines is what its type says (success, warning or
// error); a code the command does not define is what the protocol's class of the code says
// (hart::ClassOfCode): a device that answers 8 has carried the command out, whatever the
// description lists.
ResponseClass ClassOf(const hostrt::Command* command, int code);

// The code's description (a MultiLanguageText) in the command's list; "" when it has none.
std::wstring DescriptionOf(const hostrt::Command* command, int code);

}  // namespace online
