// ddhost resources on Windows: the module's resources are PE resources, which the system's
// resource tools list; ddhost reads only the Linux module's resource section.
#include "ddhost/ddhost.h"

namespace ddhost {

int RunResources(const std::string&) {
  Refuse("resources: not available on Windows (the module's resources are PE resources)");
}

}  // namespace ddhost
