// Waiting in a caller's thread for work done on a link's event loop (internal to hartlink).
#pragma once

#include <asio.hpp>
#include <functional>
#include <future>
#include <stdexcept>

#include "hartlink/io_loop.h"

namespace hartlink::detail {

// Posts `start` to the loop and waits for the value it hands to its completion. The links'
// operations are each bounded by their own timers, so the wait is too.
template <typename T>
T WaitOn(IoLoop& loop, std::function<void(std::function<void(T)>)> start) {
  if (loop.OnLoop()) throw std::logic_error("a link's synchronous call on its own event loop");
  std::promise<T> promise;
  std::future<T> future = promise.get_future();
  asio::post(loop.context(), [&] { start([&promise](T value) { promise.set_value(std::move(value)); }); });
  return future.get();
}

}  // namespace hartlink::detail
