// Private to hostrt: making a Host's component objects (Kernel, component model with its item
// registry and diagnostic log) and cutting them off when the Host ends.
#pragma once

#include "hostrt/hostrt.h"

namespace hostrt::detail {

// Sets impl.kernel and impl.cm.
void MakeComponents(Host::Impl& impl);
// After this the objects answer E_UNEXPECTED ("the host session has ended").
void DetachComponents(Host::Impl& impl);

}  // namespace hostrt::detail
