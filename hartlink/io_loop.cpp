// The links' event loop: an io_context kept running by a work guard on one thread.
#include "hartlink/io_loop.h"

#include <asio.hpp>

namespace hartlink {

struct IoLoop::Impl {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
};

IoLoop::IoLoop() : impl_(std::make_unique<Impl>()) {
  thread_ = std::thread([this] { impl_->io.run(); });
}

IoLoop::~IoLoop() {
  impl_->work.reset();
  impl_->io.stop();
  if (thread_.joinable()) thread_.join();
}

IoLoop& IoLoop::Shared() {
  // Never destroyed: links held by static objects may still close at exit.
  static IoLoop* loop = new IoLoop();
  return *loop;
}

asio::io_context& IoLoop::context() {
  return impl_->io;
}

}  // namespace hartlink
