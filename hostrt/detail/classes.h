// Private to hostrt: offering the host's creatable classes to the platform while Hosts live.
#pragma once

namespace hostrt::detail {

// Each Host offers the classes when it starts and withdraws them when it ends; the platform
// has them while at least one Host lives.
void OfferClasses();
void WithdrawClasses();

}  // namespace hostrt::detail
